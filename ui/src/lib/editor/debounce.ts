// A timer that runs its work a fixed delay after the last time it was asked to. Asking again
// only moves the time it is due: no timer is cleared and set again on every key press, the
// one running timer, when it comes, waits out what is left. With a longest wait, the work runs
// at the latest that long after the first request it has not run for, however often it is
// asked again meanwhile.

export class Debounce {
  #due = 0;
  #timer: ReturnType<typeof setTimeout> | null = null;
  #deadline: ReturnType<typeof setTimeout> | null = null;

  constructor(
    readonly delay: number,
    readonly fire: () => void,
    readonly longest: number | null = null,
  ) {}

  /** Whether the work is waiting to run. */
  get pending(): boolean {
    return this.#timer !== null;
  }

  /** The work runs `delay` ms from now (and not before), or at the longest wait. */
  schedule(): void {
    this.#due = Date.now() + this.delay;
    if (this.#timer === null) this.#arm(this.delay);
    if (this.longest !== null && this.#deadline === null) this.#deadline = setTimeout(() => this.#run(), this.longest);
  }

  cancel(): void {
    if (this.#timer !== null) clearTimeout(this.#timer);
    if (this.#deadline !== null) clearTimeout(this.#deadline);
    this.#timer = null;
    this.#deadline = null;
  }

  #run(): void {
    this.cancel();
    this.fire();
  }

  #arm(ms: number): void {
    this.#timer = setTimeout(() => {
      const left = this.#due - Date.now();
      if (left > 0) {
        this.#arm(left);
        return;
      }
      this.#run();
    }, ms);
  }
}
