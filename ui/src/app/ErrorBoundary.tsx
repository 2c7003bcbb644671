import { Component, type ErrorInfo, type ReactNode } from "react";
import { ErrorState } from "../kit";
import { texts } from "../text";
import { retryFailedViews } from "./lazyView";

interface Props {
  resetKey?: string;
  children: ReactNode;
}

interface State {
  error: unknown;
  failed: boolean;
  resetKey: string | undefined;
}

/** Keeps a failing view from taking the page down; a new reset key recovers it. */
export class ErrorBoundary extends Component<Props, State> {
  override state: State = { error: null, failed: false, resetKey: this.props.resetKey };

  static getDerivedStateFromError(error: unknown): Partial<State> {
    return { error, failed: true };
  }

  static getDerivedStateFromProps(props: Props, state: State): Partial<State> | null {
    if (props.resetKey !== state.resetKey) return { resetKey: props.resetKey, error: null, failed: false };
    return null;
  }

  override componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error("A view stopped working", error, info.componentStack);
  }

  override render() {
    if (!this.state.failed) return this.props.children;
    return (
      <ErrorState
        className="mt-16"
        title={texts.common.crashTitle}
        error={this.state.error instanceof Error ? this.state.error.message : String(this.state.error)}
        onRetry={() => {
          retryFailedViews();
          this.setState({ error: null, failed: false });
        }}
      />
    );
  }
}
