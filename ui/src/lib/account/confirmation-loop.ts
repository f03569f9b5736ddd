// The retry loop after a sign-up: a first attempt 3 seconds after it, then one every 5 seconds
// while attempts fail, until one succeeds or 60 seconds have passed.

export const FIRST_ATTEMPT_MS = 3_000;
export const RETRY_MS = 5_000;
export const GIVE_UP_MS = 60_000;

export interface LoopTimers {
  set(run: () => void, ms: number): unknown;
  clear(handle: unknown): void;
}

const realTimers: LoopTimers = {
  set: (run, ms) => setTimeout(run, ms),
  clear: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

export class ConfirmationLoop {
  #retry: unknown = null;
  #giveUp: unknown = null;
  #running = false;

  /**
   * `attempt` resolves true when the sign-in completed; `giveUp` runs when the time is over
   * and the loop still runs.
   */
  constructor(
    private readonly attempt: () => Promise<boolean>,
    private readonly giveUp: () => void,
    private readonly timers: LoopTimers = realTimers,
  ) {}

  get running(): boolean {
    return this.#running;
  }

  start(): void {
    this.stop();
    this.#running = true;
    this.#schedule(FIRST_ATTEMPT_MS);
    this.#giveUp = this.timers.set(() => {
      if (!this.#running) return;
      this.stop();
      this.giveUp();
    }, GIVE_UP_MS);
  }

  /** Stops both timers. */
  stop(): void {
    this.#running = false;
    if (this.#retry !== null) this.timers.clear(this.#retry);
    if (this.#giveUp !== null) this.timers.clear(this.#giveUp);
    this.#retry = null;
    this.#giveUp = null;
  }

  #schedule(ms: number): void {
    this.#retry = this.timers.set(async () => {
      this.#retry = null;
      if (!this.#running) return;
      let done: boolean;
      try {
        done = await this.attempt();
      } catch {
        done = false;
      }
      if (done) this.stop();
      else if (this.#running && this.#retry === null) this.#schedule(RETRY_MS);
    }, ms);
  }
}
