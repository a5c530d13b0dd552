// The page's text face, loaded before the first drawing. Its faces are declared with `font-display:
// swap`, and a face is fetched only once some text needs it: a first screen drawn before the face is
// in is laid out twice, once in the fallback face and again when the face arrives, and on a busy
// window that second layout costs as much as the first.

/** The family every text of the page is set in (styles/index.css, `--font`). */
export const TEXT_FAMILY = "Host Grotesk Variable";

/** The longest the first drawing waits for the face: a face that never comes must not keep the window blank. */
export const TEXT_FACE_WAIT_MS = 1000;

/**
 * Resolves once the text face is loaded, has failed to load, or `waitMs` has passed; never rejects.
 * Without a font loading interface it resolves at once.
 */
export function textFaceLoaded(fonts: Pick<FontFaceSet, "load"> | undefined = globalThis.document?.fonts, waitMs = TEXT_FACE_WAIT_MS): Promise<void> {
  if (!fonts) return Promise.resolve();
  return new Promise((done) => {
    const timer = setTimeout(done, waitMs);
    const finish = () => {
      clearTimeout(timer);
      done();
    };
    fonts.load(`1em "${TEXT_FAMILY}"`).then(finish, finish);
  });
}
