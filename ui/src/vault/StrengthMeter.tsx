import { texts } from "../text";
import { passwordStrength } from "./strength";

export function StrengthMeter({ password, minimum }: { password: string; minimum: number }) {
  if (password === "") return null;
  const level = passwordStrength(password, minimum);
  return (
    <div role="status" aria-label={texts.vault.strengthLabel} className="flex items-center gap-2" data-level={level}>
      <div className="flex flex-1 gap-1">
        {[1, 2, 3, 4].map((k) => (
          <span
            key={k}
            className={`h-1 flex-1 rounded-full ${k <= level ? "bg-ink-muted" : "bg-hairline-strong"}`}
            data-filled={k <= level}
          />
        ))}
      </div>
      <span className="w-16 text-right text-meta text-ink-subtle">{texts.vault.strength[level]}</span>
    </div>
  );
}
