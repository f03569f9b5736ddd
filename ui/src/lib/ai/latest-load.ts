// A load that may be started again before it answers (a thread read for another key, a view
// opened again): whoever must not act before it is done waits for the latest one.

export class LatestLoad {
  #load: Promise<unknown> = Promise.resolve();

  /** Makes `load` the latest and hands it back. */
  start<T>(load: Promise<T>): Promise<T> {
    this.#load = load;
    return load;
  }

  /** Resolves once no load is under way: one started while waiting is waited for too. */
  async settled(): Promise<void> {
    for (let load = this.#load; ; load = this.#load) {
      await load;
      if (load === this.#load) return;
    }
  }
}
