#include "ai/client.hpp"

#include <algorithm>

namespace quillory::ai {

bool has_images(const ChatRequest& request) {
  return std::ranges::any_of(request.messages, [](const ChatMessage& m) {
    return std::ranges::any_of(
        m.parts, [](const ContentPart& p) { return std::holds_alternative<ImagePart>(p); });
  });
}

}  // namespace quillory::ai
