// The page's one "AI note": the latest confirmation of the AI tools that work on the book as a
// whole (covers and the like), shown where those tools are.
class AiNote {
  text = $state('');
}

export const aiNote = new AiNote();

export function noteAi(text: string): void {
  aiNote.text = text;
}
