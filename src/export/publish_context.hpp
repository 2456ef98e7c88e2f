// What every publishing operation needs from the application, gathered
// once, so the publish commands and the post scheduler share one set-up and
// the scheduler needs no application state of its own.
//
// Holds no state of its own: the pool is a shared handle, the secrets and
// the clock are owned by the set-up and outlive every use. Any thread.
#pragma once

#include <filesystem>

#include "db/pool.hpp"
#include "export/target_secrets.hpp"
#include "net/http.hpp"
#include "util/clock.hpp"

namespace quillory::exports {

struct PublishContext {
  db::Pool pool;
  std::filesystem::path projects;  // the job folders' parent ("projects" in the data folder)
  TargetSecrets& secrets;
  const util::Clock& clock;
  net::HttpLimits website_limits;    // requests to custom websites
  net::HttpLimits wordpress_limits;  // requests to WordPress sites

  std::filesystem::path job_dir(std::string_view job_id) const { return projects / job_id; }
};

}  // namespace quillory::exports
