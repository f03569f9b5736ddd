// The page says once, on its document, that its first screen is in place (the welcome screen
// or the workspace with its library list). Nothing in the page listens; the desktop shell
// notes the moment when it traces the page's start.
let said = false;

export function firstScreenShown(): void {
  if (said || typeof document === 'undefined') return;
  said = true;
  document.dispatchEvent(new Event('vozododer:first-screen'));
}
