// The first-time reader's portrait for a book's audience: by lens and age group, else by lens,
// else the plain reader.
import { artwork } from '$lib/artwork';

const PORTRAITS: Record<string, string> = artwork.personas;

export function readerPortrait(lens: string, ageGroup: string): string | null {
  const candidates = [...(ageGroup ? [`first-time-reader-${lens}-${ageGroup}`] : []), `first-time-reader-${lens}`, 'first-time-reader'];
  for (const key of candidates) if (PORTRAITS[key]) return PORTRAITS[key];
  return null;
}
