type ClassPart = string | false | null | undefined;

const SIZE_CLASS = /^((?:[\w-]+:)*)size-/;

/**
 * Joins class texts. When two size classes of the same variant meet, the
 * later one wins, so a caller's size replaces a component's own.
 */
export function classNames(...parts: ClassPart[]): string {
  const joined = parts.filter((p): p is string => typeof p === "string" && p !== "").join(" ");
  if (joined.indexOf("size-") === joined.lastIndexOf("size-")) return joined;
  const classes = joined.split(/\s+/).filter((c) => c !== "");
  const lastOfVariant = new Map<string, number>();
  classes.forEach((c, i) => {
    const match = SIZE_CLASS.exec(c);
    if (match) lastOfVariant.set(match[1] ?? "", i);
  });
  return classes
    .filter((c, i) => {
      const match = SIZE_CLASS.exec(c);
      return !match || lastOfVariant.get(match[1] ?? "") === i;
    })
    .join(" ");
}
