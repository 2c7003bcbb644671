import { LoaderCircle } from "lucide-react";
import { classNames } from "./classNames";

/** The turning ring of busy states. */
export function Spinner({ className }: { className?: string }) {
  return <LoaderCircle aria-hidden="true" className={classNames("animate-spin size-icon", className)} />;
}
