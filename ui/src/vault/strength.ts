// Advice only: no screen refuses a password for its strength, only for its length.

const WEAK_PARTS = ["pass", "word", "admin", "qwert", "letmein", "welcome", "zevrol", "secret", "1234"];

/** Length in code points, as the back end counts it. */
export function codePointLength(text: string): number {
  return Array.from(text).length;
}

/** The shortest master password the back end takes; 8 until its status has come. */
export function minimumOf(status: { minPasswordChars: number } | null): number {
  return status?.minPasswordChars ?? 8;
}

/** A level from 0 ("Too short") to 4 ("Strong"). */
export function passwordStrength(password: string, minimum: number): number {
  const points = Array.from(password);
  if (points.length < minimum) return 0;
  let alphabet = 0;
  if (/[a-z]/.test(password)) alphabet += 26;
  if (/[A-Z]/.test(password)) alphabet += 26;
  if (/[0-9]/.test(password)) alphabet += 10;
  if (points.some((p) => !/^[a-zA-Z0-9]$/.test(p))) alphabet += 30;
  if (alphabet === 0) return 0; // only for an empty password with a minimum of 0
  let length = 0;
  let previous: number | null = null;
  for (const p of points) {
    const code = p.codePointAt(0) ?? 0;
    length += previous !== null && Math.abs(code - previous) <= 1 ? 0.25 : 1;
    previous = code;
  }
  length = Math.min(length, 2 * new Set(points).size);
  const lower = password.toLowerCase();
  if (WEAK_PARTS.some((part) => lower.includes(part))) length -= 4;
  const score = Math.max(0, length) * Math.log2(alphabet);
  if (score < 40) return 1;
  if (score < 60) return 2;
  if (score < 80) return 3;
  return 4;
}
