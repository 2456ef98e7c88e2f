// The local model client: serves every request routed to "local".
//
// Per request it resolves the installed model files afresh (a model
// downloaded, removed or selected a moment ago takes effect at once), builds
// the local language server's argument list from them, asks the local-server
// manager for a lease on a server running with exactly that list, and runs
// the OpenAI-style exchange against the lease's address + "/v1" with the
// lease's key. The lease is released as soon as the exchange ends: reply,
// error or cancel. The embedded OpenAiClient supplies the model name
// ("local"), the HTTP client and the request form, which all local requests
// of the process share. Nothing leaves the computer.
//
// A local model on a computer without a graphics card may read a long
// prompt for many minutes before it answers: the exchange waits up to
// LocalCallLimits::silence for each piece of the reply while a
// LocalCallWatch finds the server healthy, and tells `on_notice` how long
// it has worked at every check. Every error it returns is marked local, so
// that what the user reads speaks of the model on this computer.
//
// The server runs with as many slots as the memory allows for the smallest
// of the installed models (writing, vision), so whichever of them runs
// takes every request the router's runner lets through (most_at_once).
//
// One instance per process, shared; any number of calls at once.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ai/client.hpp"
#include "ai/local_server.hpp"
#include "ai/local_watch.hpp"
#include "ai/openai.hpp"

namespace quillory::ai {

// The computer's total physical memory in bytes; 0 when it cannot be read.
uint64_t physical_memory_bytes();

// Context size in tokens for a model file on a computer with that much
// memory: the larger the file is beside the memory, the smaller the context
// (16384, 12288, 6144 or 4096). A file whose size cannot be read counts 0.
uint32_t local_context_size(const std::filesystem::path& model_file, uint64_t total_memory);

// How many requests at once (llama-server's parallel slots) a model file
// allows on a computer with that much memory: the slots, each with a cache
// of `context` tokens (about the file's size × context / 32768 bytes), that
// fit beside the file in three quarters of the memory; 1 to 4. A file whose
// size cannot be read, or memory that cannot, gives 1.
uint32_t local_server_slots(const std::filesystem::path& model_file, uint32_t context,
                            uint64_t total_memory);

// "-m", model, "-c", context × slots (the server shares it out among its
// slots), "-ngl", "999", "-np", slots, "--cont-batching", "--no-webui", and
// "--mmproj", projector when the files have one. Requires: slots >= 1.
std::vector<std::string> local_server_args(const LocalModelFiles& files, uint32_t context,
                                           uint32_t slots);

class LocalModelClient final : public ModelClient {
 public:
  using MemoryFn = std::function<uint64_t()>;

  // `env` gives the environment only: the HTTP client is built with the
  // local limits.
  LocalModelClient(std::shared_ptr<LocalModels> models, std::shared_ptr<LocalServerManager> servers,
                   const ClientEnv& env = {}, MemoryFn total_memory = physical_memory_bytes,
                   LocalCallLimits limits = {});

  std::string model() const override { return "local"; }
  bool is_cloud() const override { return false; }
  // The slots of the server: local_server_slots of the installed models,
  // the fewest; 1 without any.
  uint32_t most_at_once() const override;
  ClientCapabilities capabilities() const override;
  std::expected<ChatReply, AiError> complete(const ChatRequest& request, const DeltaFn& on_delta,
                                             const util::CancelToken& cancel,
                                             const NoticeFn& on_notice = {}) override;
  // The resolved model file's name, or an empty list. Never fails.
  std::expected<std::vector<std::string>, AiError> list_models() override;

  // With pictures: the vision model, else a hand-placed one. Without: the
  // writing model, else the vision model, else a hand-placed one.
  std::optional<LocalModelFiles> resolve_local_model_files(bool pictures) const;

 private:
  const std::shared_ptr<LocalModels> models_;          // shared with the models code
  const std::shared_ptr<LocalServerManager> servers_;  // shared with the local engines
  const MemoryFn total_memory_;                        // set once in the constructor
  const LocalCallLimits limits_;                       // set once in the constructor
  OpenAiClient chat_;  // model "local", not a cloud client; locks its own form
};

}  // namespace quillory::ai
