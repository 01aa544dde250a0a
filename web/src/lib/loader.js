// The one way the page drops a stale answer. A loader serves one place of the
// page (the record in view, the file list, the folder browser, a tab's data):
// each load is asked for with the key of what it is for, and its answer (or
// failure) is handed on only when no later load was asked for since and, when
// the loader was given one, the page still wants that key.

export function keyedLoader(currentKey) {
  let seq = 0;
  let pending = null;
  return {
    // The key of the load in flight, or null.
    get pending() {
      return pending;
    },
    // Forgets the load in flight: its answer will be dropped.
    cancel() {
      seq += 1;
      pending = null;
    },
    // fetch() gives a promise; onAnswer(answer) or onError(error) runs only
    // for the latest load, while its key still holds.
    load(key, fetch, onAnswer, onError) {
      const mine = ++seq;
      pending = key;
      const fresh = () => mine === seq && (!currentKey || currentKey() === key);
      const settle = (fn, arg) => {
        if (!fresh()) return;
        pending = null;
        if (fn) fn(arg);
      };
      let promise;
      try {
        promise = Promise.resolve(fetch());
      } catch (error) {
        promise = Promise.reject(error);
      }
      promise.then((answer) => settle(onAnswer, answer), (error) => settle(onError, error));
    },
  };
}
