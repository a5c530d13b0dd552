// The demo's avatar photo: setting one takes 500 ms (failing with `photofail`) and gives the photo a
// random 32-digit hash that the View, the user's user and person carry; removing it takes 400 ms.
// A hash's address is the chosen picture read as a data address, or empty when the hash is unknown.
import type { View } from "../store/view";
import type { DemoHandlers, DemoServer } from "./server";
import { ME_PERSON } from "./dataset";

const SET_MS = 500;
const REMOVE_MS = 400;

const pictures = new Map<string, string>();

/** The local address of photo `hash`, or "" when the demo does not know it. */
export function demoPhotoAddress(hash: string): string {
  return pictures.get(hash) ?? "";
}

function randomHash(random: () => number): string {
  let s = "";
  for (let k = 0; k < 32; k++) s += Math.floor(random() * 16).toString(16);
  return s;
}

/** The View with the user's photo set to `hash` ("" for none) everywhere it shows. */
function withPhoto(v: View, hash: string): Partial<View> {
  const put = <T extends { avatarPhoto?: string }>(x: T): T => {
    const { avatarPhoto: _, ...rest } = x;
    return (hash ? { ...rest, avatarPhoto: hash } : rest) as T;
  };
  return {
    avatarPhoto: hash,
    photoBusy: false,
    photoError: null,
    users: v.users.map((u) => (u.isMe ? put(u) : u)),
    people: v.people.map((p) => (p.id === ME_PERSON ? put(p) : p)),
  };
}

/** Sets the user's photo from a picture (the bridge operation), while connected. */
export function setDemoPhoto(server: DemoServer, file: Blob): void {
  if (server.view.conn.kind !== "connected") return;
  server.update({ photoBusy: true, photoError: null });
  const read = typeof FileReader === "undefined" ? Promise.resolve("") : new Promise<string>((done) => {
    const r = new FileReader();
    r.onload = () => done(typeof r.result === "string" ? r.result : "");
    r.onerror = () => done("");
    r.readAsDataURL(file);
  });
  server.after(SET_MS, () => {
    if (server.params.has("photofail")) {
      server.update({ photoBusy: false, photoError: "changing your photo too fast, try again in a minute" });
      return;
    }
    const hash = randomHash(server.clock.random);
    void read.then((address) => {
      if (address) pictures.set(hash, address);
      server.update((v) => withPhoto(v, hash));
    });
  });
}

export const photoHandlers: DemoHandlers = {
  removeAvatarPhoto: (server) => {
    if (server.view.conn.kind !== "connected") return;
    server.update({ photoBusy: true, photoError: null });
    server.after(REMOVE_MS, () => server.update((v) => withPhoto(v, "")));
  },
};
