// Comparing and sorting people's names the way the Turkish locale does (dotted and dotless I fold
// as in Turkish).

/** A name lower-cased with the Turkish rules. */
export function foldName(name: string): string {
  return name.toLocaleLowerCase("tr");
}

const collator = new Intl.Collator("tr");

/** Orders two names by the Turkish collation. */
export function compareNames(a: string, b: string): number {
  return collator.compare(a, b);
}
