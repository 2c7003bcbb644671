/** "1 host", "0 hosts", "2 sessions keep": the number, a space and the wording. */
export function plural(n: number, singular: string, pluralWording?: string): string {
  return `${n} ${n === 1 ? singular : (pluralWording ?? `${singular}s`)}`;
}
