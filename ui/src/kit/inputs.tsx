import { ChevronDown, Eye, EyeOff } from "lucide-react";
import {
  forwardRef,
  useState,
  type InputHTMLAttributes,
  type SelectHTMLAttributes,
  type TextareaHTMLAttributes,
} from "react";
import { texts } from "../text";
import { IconButton } from "./Button";
import { classNames } from "./classNames";

export interface TextInputProps extends InputHTMLAttributes<HTMLInputElement> {
  mono?: boolean;
}

export const TextInput = forwardRef<HTMLInputElement, TextInputProps>(function TextInput(
  { mono, className, type = "text", ...rest },
  ref,
) {
  return (
    <input
      ref={ref}
      type={type}
      autoComplete="off"
      autoCorrect="off"
      autoCapitalize="off"
      spellCheck={false}
      className={classNames("field", mono && "font-mono", className)}
      {...rest}
    />
  );
});

export interface TextAreaProps extends TextareaHTMLAttributes<HTMLTextAreaElement> {
  mono?: boolean;
}

export const TextArea = forwardRef<HTMLTextAreaElement, TextAreaProps>(function TextArea(
  { mono, className, ...rest },
  ref,
) {
  return (
    <textarea
      ref={ref}
      spellCheck={false}
      className={classNames("field resize-y", mono && "font-mono", className)}
      {...rest}
    />
  );
});

export const Select = forwardRef<HTMLSelectElement, SelectHTMLAttributes<HTMLSelectElement>>(function Select(
  { className, children, ...rest },
  ref,
) {
  return (
    <div className="relative w-full min-w-0">
      <select ref={ref} className={classNames("field truncate", className)} {...rest}>
        {children}
      </select>
      <ChevronDown
        aria-hidden="true"
        className="pointer-events-none absolute top-1/2 right-2 size-icon -translate-y-1/2 text-ink-subtle"
      />
    </div>
  );
});

export const PasswordInput = forwardRef<HTMLInputElement, InputHTMLAttributes<HTMLInputElement>>(
  function PasswordInput({ className, ...rest }, ref) {
    const [shown, setShown] = useState(false);
    return (
      <div className="relative w-full min-w-0">
        <input
          ref={ref}
          type={shown ? "text" : "password"}
          autoComplete="off"
          autoCapitalize="off"
          spellCheck={false}
          className={classNames("field pr-10", className)}
          {...rest}
        />
        <IconButton
          label={shown ? texts.common.hide : texts.common.show}
          aria-pressed={shown}
          className="absolute top-1/2 right-1 -translate-y-1/2"
          onClick={() => setShown((s) => !s)}
        >
          {shown ? <EyeOff className="size-icon" aria-hidden="true" /> : <Eye className="size-icon" aria-hidden="true" />}
        </IconButton>
      </div>
    );
  },
);

export interface SegmentedControlProps<T extends string> {
  value: T;
  options: ReadonlyArray<{ value: T; label: string }>;
  onChange: (value: T) => void;
  label: string;
}

export function SegmentedControl<T extends string>({ value, options, onChange, label }: SegmentedControlProps<T>) {
  return (
    <div role="radiogroup" aria-label={label} className="inline-flex h-control gap-1 rounded-md bg-surface-1 p-1">
      {options.map((option) => (
        <button
          key={option.value}
          type="button"
          role="radio"
          aria-checked={option.value === value}
          onClick={() => onChange(option.value)}
          className={classNames(
            "rounded-sm px-3 text-ink-muted transition-colors hover:text-ink",
            option.value === value && "bg-surface-4 font-medium text-ink",
          )}
        >
          {option.label}
        </button>
      ))}
    </div>
  );
}

export interface CheckboxFieldProps {
  checked: boolean;
  onChange: (checked: boolean) => void;
  label: string;
  hint?: string;
  disabled?: boolean;
}

export function CheckboxField({ checked, onChange, label, hint, disabled }: CheckboxFieldProps) {
  return (
    <label className={classNames("flex cursor-pointer items-start gap-2", disabled && "cursor-not-allowed opacity-50")}>
      <input
        type="checkbox"
        className="mt-0.5 accent-primary-line"
        checked={checked}
        disabled={disabled}
        onChange={(e) => onChange(e.target.checked)}
      />
      <span className="flex flex-col">
        <span>{label}</span>
        {hint && <span className="text-meta text-ink-subtle">{hint}</span>}
      </span>
    </label>
  );
}
