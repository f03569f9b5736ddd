// A timer that runs its work a fixed delay after the last time it was asked to. Asking again
// only moves the time it is due: no timer is cleared and set again on every key press, the
// one running timer, when it comes, waits out what is left.

export class Debounce {
  #due = 0;
  #timer: ReturnType<typeof setTimeout> | null = null;

  constructor(
    readonly delay: number,
    readonly fire: () => void,
  ) {}

  /** Whether the work is waiting to run. */
  get pending(): boolean {
    return this.#timer !== null;
  }

  /** The work runs `delay` ms from now (and not before). */
  schedule(): void {
    this.#due = Date.now() + this.delay;
    if (this.#timer === null) this.#arm(this.delay);
  }

  cancel(): void {
    if (this.#timer !== null) clearTimeout(this.#timer);
    this.#timer = null;
  }

  #arm(ms: number): void {
    this.#timer = setTimeout(() => {
      const left = this.#due - Date.now();
      if (left > 0) {
        this.#arm(left);
        return;
      }
      this.#timer = null;
      this.fire();
    }, ms);
  }
}
