#include "client/session/playback.h"

#include <algorithm>
#include <cstring>

namespace dovrin::session {

void receive_loop(net::VoiceSocket& socket, rt::Sender<Packet> packets, video::VideoTx video,
                  const std::atomic<bool>& running, std::atomic<std::uint64_t>& dropped, const rt::Clock& clock) {
  std::array<std::uint8_t, net::VoiceSocket::kReceiveBuffer> buffer{};
  while (running.load()) {
    auto received = socket.recv(buffer);
    if (!received) continue;
    if (video.datagram(received->header, received->payload)) continue;
    if (received->header.kind != proto::voice::PacketKind::Audio) continue;
    if (received->payload.size() > kMaxVoicePayload || received->payload.empty()) continue;
    Packet packet;
    packet.from = received->header.id;
    packet.ts = received->header.ts;
    packet.seq = received->header.seq;
    packet.arrival = clock.now() - received->waited;
    packet.len = received->payload.size();
    std::memcpy(packet.payload.data(), received->payload.data(), packet.len);
    auto sent = packets.try_send(std::move(packet));
    if (!sent) {
      if (sent.error() == rt::SendError::Disconnected) return;
      dropped.fetch_add(1);
    }
  }
}

void CuePlayer::start(audio::Cue c, float g) {
  cue = c;
  position = 0;
  gain = std::clamp(g != g ? 0.0f : g, 0.0f, 1.0f);
}

namespace mix {

void apply_gain(std::span<float, kFrame> frame, float& gain_now, float gain) {
  if (gain_now != gain) {
    const float from = gain_now;
    for (std::size_t i = 0; i < kFrame; ++i) {
      frame[i] *= from + (gain - from) * static_cast<float>(i + 1) / static_cast<float>(kFrame);
    }
    gain_now = gain;
  } else if (gain != 1.0f) {
    for (auto& s : frame) s *= gain;
  }
}

void add(std::span<float, kFrame> mix, std::span<const float, kFrame> frame) {
  for (std::size_t i = 0; i < kFrame; ++i) mix[i] += frame[i];
}

void clamp(std::span<float, kFrame> mix) {
  for (auto& s : mix) s = std::clamp(s, -1.0f, 1.0f);
}

void add_cue(std::span<float, kFrame> mix, CuePlayer& player, std::span<const float> cue_samples) {
  if (!player.cue) return;
  const std::size_t left = player.position < cue_samples.size() ? cue_samples.size() - player.position : 0;
  const std::size_t n = std::min(kFrame, left);
  const float g = player.gain;
  for (std::size_t i = 0; i < n; ++i) {
    mix[i] = std::clamp((1.0f - 0.25f * g) * mix[i] + g * cue_samples[player.position + i], -1.0f, 1.0f);
  }
  player.position += n;
  if (player.position >= cue_samples.size()) {
    player.cue.reset();
    player.position = 0;
  }
}

}  // namespace mix

}  // namespace dovrin::session
