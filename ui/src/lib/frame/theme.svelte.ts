// Light, dark or system colours, remembered in local storage and applied to the document.
import { THEME_MODE_KEY, readStored, writeStored } from '../state/stored-lists';

export type ThemeMode = 'light' | 'dark' | 'system';

export const THEME_LABELS: Record<ThemeMode, string> = {
  light: 'Light mode',
  dark: 'Dark mode',
  system: 'System mode',
};

export function readThemeMode(raw: string | null): ThemeMode {
  return raw === 'light' || raw === 'dark' || raw === 'system' ? raw : 'system';
}

/** The footer button's order: light, dark, system, light again. */
export function nextThemeMode(mode: ThemeMode): ThemeMode {
  return mode === 'light' ? 'dark' : mode === 'dark' ? 'system' : 'light';
}

class Theme {
  mode = $state<ThemeMode>('system');
  systemDark = $state(false);
  dark = $derived(this.mode === 'dark' || (this.mode === 'system' && this.systemDark));
}

export const theme = new Theme();

function apply(): void {
  const root = document.documentElement;
  root.classList.toggle('dark', theme.dark);
  root.dataset.theme = theme.mode;
}

export function setThemeMode(mode: ThemeMode): void {
  theme.mode = mode;
  writeStored(THEME_MODE_KEY, mode);
  apply();
}

export function cycleThemeMode(): void {
  setThemeMode(nextThemeMode(theme.mode));
}

/** Reads the stored mode, follows the system's preference; returns the function that stops it. */
export function startTheme(): () => void {
  theme.mode = readThemeMode(readStored(THEME_MODE_KEY));
  const query = window.matchMedia('(prefers-color-scheme: dark)');
  theme.systemDark = query.matches;
  apply();
  const onChange = (e: MediaQueryListEvent) => {
    theme.systemDark = e.matches;
    apply();
  };
  query.addEventListener('change', onChange);
  return () => query.removeEventListener('change', onChange);
}
