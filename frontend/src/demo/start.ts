// Builds the complete demo server for the page's address: every action table, the background timers,
// and the scenarios that act by themselves after start (`auto`, `autoconnect`, `rec`, `rename`,
// `invite`).
import { DemoServer, coreHandlers, realClock, type DemoClock } from "./server";
import { DEMO_TOKEN, UNREACHABLE_SERVER, connect, connectionHandlers, openInviteLink } from "./connection";
import { startVoice, voiceHandlers } from "./voice";
import { chatHandlers, startChat } from "./chat";
import { searchHandlers } from "./search";
import { startTyping } from "./typing";
import { photoHandlers } from "./photo";
import { startVideo, videoHandlers } from "./video";
import { audioHandlers } from "./audio";
import { startVoiceTest, voiceTestHandlers } from "./voicetest";
import { DEMO_NAME } from "./initial-view";

export const AUTO_MS = 50;
export const REC_MS = 1500;
export const RENAME_MS = 4000;
export const INVITE_MS = 1500;
export const RENAMED = "Ev sunucusu";

/** A demo server with every handler table, its timers running and its start-up scenarios scheduled. */
export function startDemoServer(params: URLSearchParams, clock: DemoClock = realClock): DemoServer {
  const server = new DemoServer(
    params,
    [coreHandlers, connectionHandlers, voiceHandlers, chatHandlers, searchHandlers, photoHandlers, videoHandlers, audioHandlers, voiceTestHandlers],
    clock,
  );
  startVoice(server);
  startChat(server);
  startTyping(server);
  startVideo(server);
  startVoiceTest(server);

  if (params.has("autoconnect")) {
    const down = params.get("autoconnect") === "down";
    const v = server.view;
    connect(server, { server: down ? UNREACHABLE_SERVER : v.server, name: v.name || DEMO_NAME, token: DEMO_TOKEN }, true);
  }
  if (params.has("auto")) {
    server.after(AUTO_MS, () => {
      const v = server.view;
      connect(server, { server: v.server, name: v.name || DEMO_NAME, token: DEMO_TOKEN });
    });
  }
  if (params.has("rec")) server.after(REC_MS, () => server.dispatch({ type: "testRecord" }));
  if (params.has("rename")) {
    server.after(RENAME_MS, () => {
      if (server.view.conn.kind !== "connected") return;
      server.state.serverName = RENAMED;
      server.update({ serverName: RENAMED });
    });
  }
  if (params.has("invite")) {
    const link = params.get("invite") ?? "";
    server.after(INVITE_MS, () => openInviteLink(server, link));
  }
  return server;
}
