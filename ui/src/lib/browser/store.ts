// The browser's own store of books: one IndexedDB database with one record per book. Every
// call opens the database, runs one transaction and closes it again, so several tabs never
// hold a connection between commands. A change to a book reads and writes its record inside
// one transaction: a second tab's write cannot fall between the two.
import { openDB, type IDBPDatabase, type IDBPObjectStore } from 'idb';
import type { BookFiles } from './book-rules';

export const DATABASE_NAME = 'vozododer-browser-projects';
export const DATABASE_VERSION = 1;
export const STORE_NAME = 'projects';

export interface BrowserBook {
  id: string;
  title: string;
  kind: 'book';
  files: BookFiles;
  createdAt: number;
  updatedAt: number;
}

export const OPEN_FAILED = 'Could not open browser project database.';
export const REQUEST_FAILED = 'Browser project database request failed.';
export const TRANSACTION_FAILED = 'Browser project database transaction failed.';

/** An error whose text a view shows as it stands. */
export class StoreError extends Error {}

function message(error: unknown, fallback: string): string {
  if (error instanceof StoreError) return error.message;
  const text = error instanceof Error ? error.message : typeof error === 'string' ? error : '';
  return text.trim() || fallback;
}

async function open(): Promise<IDBPDatabase> {
  if (typeof indexedDB === 'undefined') throw new StoreError(OPEN_FAILED);
  try {
    return await openDB(DATABASE_NAME, DATABASE_VERSION, {
      upgrade(db) {
        if (!db.objectStoreNames.contains(STORE_NAME)) db.createObjectStore(STORE_NAME, { keyPath: 'id' });
      },
    });
  } catch (error) {
    throw new StoreError(message(error, OPEN_FAILED));
  }
}

async function withDatabase<T>(work: (db: IDBPDatabase) => Promise<T>): Promise<T> {
  const db = await open();
  try {
    return await work(db);
  } finally {
    db.close();
  }
}

/** Runs `work` in one transaction on the store; its failure carries the store's texts. */
type Store<Mode extends IDBTransactionMode> = IDBPObjectStore<unknown, [typeof STORE_NAME], typeof STORE_NAME, Mode>;

async function inTransaction<T, Mode extends 'readonly' | 'readwrite'>(mode: Mode, work: (store: Store<Mode>) => Promise<T>): Promise<T> {
  return withDatabase(async (db) => {
    let tx;
    try {
      tx = db.transaction(STORE_NAME, mode);
    } catch (error) {
      throw new StoreError(message(error, TRANSACTION_FAILED));
    }
    let result: T;
    try {
      result = await work(tx.store);
    } catch (error) {
      try {
        tx.abort();
      } catch {
        // already finished
      }
      tx.done.catch(() => {});
      if (error instanceof StoreError) throw error;
      if (error instanceof DOMException) throw new StoreError(REQUEST_FAILED);
      throw error;
    }
    try {
      await tx.done;
    } catch {
      throw new StoreError(TRANSACTION_FAILED);
    }
    return result;
  });
}

export function listBooks(): Promise<BrowserBook[]> {
  return inTransaction('readonly', (store) => store.getAll() as Promise<BrowserBook[]>);
}

export function countBooks(): Promise<number> {
  return inTransaction('readonly', (store) => store.count());
}

export function getBook(id: string): Promise<BrowserBook | undefined> {
  return inTransaction('readonly', (store) => store.get(id) as Promise<BrowserBook | undefined>);
}

/**
 * Reads a book and writes what `change` makes of it, in one transaction. `change` returns the
 * new record and an answer, or throws (nothing is written then).
 */
export function changeBook<T>(id: string, change: (book: BrowserBook | undefined) => { book: BrowserBook; answer: T }): Promise<T> {
  return inTransaction('readwrite', async (store) => {
    const current = (await store.get(id)) as BrowserBook | undefined;
    const { book, answer } = change(current);
    await store.put(book);
    return answer;
  });
}

/** Stores a new book under the first id `chooseId` gives that is free, in one transaction. */
export function addBook(chooseId: (taken: (id: string) => boolean) => string, make: (id: string) => BrowserBook): Promise<BrowserBook> {
  return inTransaction('readwrite', async (store) => {
    const ids = new Set((await store.getAllKeys()).map(String));
    const book = make(chooseId((id) => ids.has(id)));
    await store.add(book);
    return book;
  });
}

/** Stores `make()` when the store holds no book yet. */
export function seedWhenEmpty(make: () => BrowserBook): Promise<void> {
  return inTransaction('readwrite', async (store) => {
    if ((await store.count()) === 0) await store.add(make());
  });
}
