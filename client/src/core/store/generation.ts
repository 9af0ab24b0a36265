/**
 * "The latest load wins": a counter that tells whether an answer still belongs to the newest
 * load (or the current account). Take a token before the request, check it when the answer
 * comes; a newer `next()` makes every older token stale.
 */
export class Generation {
  private value = 0;
  next(): number {
    return ++this.value;
  }
  isCurrent(token: number): boolean {
    return token === this.value;
  }
}
