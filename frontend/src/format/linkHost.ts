// What a masked link shows after its label: the address's host, the mail address, or the address.

/** The host of an address, the address of a "mailto:" link, or the whole address when it cannot be read. */
export function linkHost(href: string): string {
  if (/^mailto:/i.test(href)) return href.slice("mailto:".length);
  try {
    return new URL(href).host || href;
  } catch {
    return href;
  }
}
