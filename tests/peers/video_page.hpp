// A video page for the downloader on 127.0.0.1: an HTML page holding one
// HTML5 video, an MP4 source of known height with an English caption
// track, served beside the two files it names. The downloader's generic
// page reader finds both, so metadata, caption and video runs all work
// against it. The MP4 answers byte ranges. Also served: a page without any
// video (the downloader calls it unsupported) and a page that answers 403.
// Thread-safe as PeerServer is.
#pragma once

#include <string>

#include "peers/peer_server.hpp"

namespace quillory::peers {

inline constexpr std::string_view kVideoPageTitle = "Loopback talk";

class VideoPageServer {
 public:
  VideoPageServer(std::string video_bytes, std::string captions_vtt);

  std::string page_url() const { return server_.base_url() + "/watch/loopback-talk"; }
  std::string no_video_url() const { return server_.base_url() + "/about"; }
  std::string video_file_url() const { return server_.base_url() + "/media/loopback-talk.mp4"; }
  std::string forbidden_url() const { return server_.base_url() + "/watch/members"; }
  PeerServer& server() { return server_; }

 private:
  PeerServer server_;
};

// A reply carrying `bytes` whole, or the one range a "bytes=a-b" or
// "bytes=a-" Range header asks for (416 when it lies outside).
Reply byte_range_reply(const std::string& bytes, std::string content_type,
                       const RecordedRequest& request);

}  // namespace quillory::peers
