/*
 * Creates scheduled entries and carries them through their statuses. For a WordPress target,
 * schedule_post first hands the article to the site and fills the entry from its answer, then
 * inserts it; a website entry is inserted as built and waits for the scheduler. Moving, cancelling
 * and deleting share one order: read the entry, check its status, make any site request, then
 * write or delete only if the status is still the one read. That condition, not a lock, keeps
 * these commands from overwriting a sender's claim.
 */
#include "commands/schedule.hpp"

#include "commands/publish_context.hpp"
#include "commands/wordpress.hpp"
#include "db/articles.hpp"
#include "db/export.hpp"
#include "export/wordpress.hpp"
#include "scheduler/scheduler.hpp"
#include "util/clock.hpp"
#include "util/log.hpp"
#include "util/uuid.hpp"

namespace quillory::commands {
namespace {

constexpr std::string_view kLocalMessage =
    "Quillory sends it at the chosen time. Keep Quillory open until then.";
constexpr std::string_view kWordPressMessage =
    "WordPress has the article and publishes it at the chosen time.";
constexpr std::string_view kCannotMove = "This post can no longer be moved.";

// Joins the sentences of a publication's warnings to a message.
std::string with_warnings(std::string_view message, const std::vector<std::string>& warnings) {
  std::string out(message);
  for (const std::string& warning : warnings) out += " " + warning;
  return out;
}

// Live means the post is still due to go out: "pending" waits for the scheduler, "scheduled" is
// held by the site. "sending" does not count, so callers test for it separately.
bool live(const db::ScheduledPost& post) {
  return post.status == "pending" || post.status == "scheduled";
}

// A post WordPress accepted but no entry records must not go live unseen.
void set_back_to_draft(const exports::PublishContext& ctx, const exports::WordPressSite& site,
                       const db::ScheduledPost& post) {
  auto reverted = exports::update_wordpress_post(site, post.remote_id.value_or(0), "draft",
                                                 std::nullopt, ctx.wordpress_limits);
  // Only logged, because schedule_post already has its own error to return to the user.
  if (!reverted) {
    util::get_logger("quillory_lib::commands::schedule")
        ->warn("a scheduled post without its entry could not be set back to draft: {}",
               reverted.error().text());
  }
}

// The entry of a WordPress target: the article is on the site as "future".
std::expected<exports::WordPressSite, AppError> schedule_on_site(const exports::PublishContext& ctx,
                                                                 db::ScheduledPost& post) {
  // The entry is changed only after the site has accepted the article, so an error leaves it as
  // the caller built it. The site is returned because schedule_post needs it to undo this step if
  // the insert does not succeed.
  auto site = load_wordpress_site(ctx, post.target_id);
  if (!site) return std::unexpected(site.error());
  auto published = publish_article_to_wordpress(ctx, *site, post.job_id, "publish", post.run_at);
  if (!published) return std::unexpected(published.error());
  post.mode = "wordpress";
  post.remote_id = published->id;
  // Too close to the site's clock, the post is live already: it went out.
  const bool live_now = published->status == "publish";
  post.status = live_now ? "sent" : "scheduled";
  // A live post gets its public link, one still waiting gets its edit link.
  post.link = live_now ? published->link : published->edit_link;
  post.message =
      with_warnings(live_now ? kPublishedAtOnce : kWordPressMessage, published->warnings);
  return site;
}

// Writes only while the post still has the status it was read with, so a
// sender's claim taken in between is never overwritten (and the post never
// sent twice); `moved_on` is the answer then.
std::expected<void, AppError> set_status(const exports::PublishContext& ctx,
                                         const db::ScheduledPost& post, std::string_view status,
                                         std::optional<std::int64_t> run_at,
                                         std::string_view message, std::string_view moved_on,
                                         std::optional<std::string> link = std::nullopt) {
  // post.status is the status expected in the row, status the one to write. For example, an entry
  // read as "pending" that a sender has since turned into "sending" no longer matches: the write
  // reports false and the caller gets moved_on as invalid_state.
  auto changed = db::set_scheduled_post_status_if(ctx.pool, post.id, post.status, status,
                                                  std::move(link), std::string(message), run_at);
  if (!changed) return std::unexpected(changed.error());
  if (!*changed) return std::unexpected(AppError::invalid_state(std::string(moved_on)));
  return {};
}

// Cancelling a post the site holds: back to draft there first. A target
// that is gone (or no longer WordPress) gets no request; false then.
std::expected<bool, AppError> draft_on_site(const exports::PublishContext& ctx,
                                            const db::ScheduledPost& post) {
  // The row is looked at before the site is loaded, so that a removed target, or one of another
  // kind, gives false instead of an error and the entry can still be cancelled.
  auto row = db::fetch_export_target(ctx.pool, post.target_id);
  if (!row) return std::unexpected(row.error());
  if (!*row || (*row)->kind != "wordpress") return false;
  auto site = exports::load_export_target(ctx, post.target_id);
  if (!site) return std::unexpected(site.error());
  // Requires remote_id to be set; cancel_scheduled_post checks that before it calls.
  auto drafted = exports::update_wordpress_post(*site, *post.remote_id, "draft", std::nullopt,
                                                ctx.wordpress_limits);
  // A post deleted on the site needs no draft.
  if (!drafted && drafted.error().kind() != AppError::Kind::not_found)
    return std::unexpected(drafted.error());
  return true;
}

// The answer to a cancel that could not stop the post: it is on its way,
// or it went out.
AppError not_stopped(const db::ScheduledPost& post) {
  return AppError::invalid_state(std::string(post.status == "sent" ? kAlreadySent : kSendingNow));
}

}  // namespace

std::expected<db::ScheduledPost, AppError> schedule_post(const app::CallEnv& env,
                                                         std::string job_id, std::string target_id,
                                                         std::int64_t run_at) {
  const exports::PublishContext ctx = publish_context(*env.state);
  // Time, target, article and duplicates are checked before any request to a site, so a refusal
  // here leaves nothing to undo there.
  if (auto valid = scheduler::validate_run_at(ctx.clock, run_at); !valid)
    return std::unexpected(valid.error());
  auto target = db::fetch_export_target(ctx.pool, target_id);
  if (!target) return std::unexpected(target.error());
  if (!*target) return std::unexpected(AppError::not_found("That site is no longer connected."));
  auto article = db::fetch_article_for_job(ctx.pool, job_id);
  if (!article) return std::unexpected(article.error());
  if (!*article) return std::unexpected(AppError::not_found("This video has no article yet."));
  // An early answer only: two overlapping calls can both count 0 here. The insert below repeats
  // the check and decides; this one spares the site a post that would have to go back to draft.
  auto count = db::count_live_scheduled_posts(ctx.pool, job_id, target_id);
  if (!count) return std::unexpected(count.error());
  if (*count > 0) return std::unexpected(AppError::invalid_state(std::string(kAlreadyScheduled)));

  const std::int64_t now = util::now_ms(ctx.clock);
  const bool website = (*target)->kind == "website";
  // Starts as a local, pending entry, which is what a website target needs; schedule_on_site
  // overwrites mode, status, link and message for WordPress. job_id and target_id are moved from
  // here, so later code must read them from post.
  db::ScheduledPost post{.id = util::random_uuid_hex(),
                         .job_id = std::move(job_id),
                         .target_id = std::move(target_id),
                         .target_name = (*target)->name,
                         .target_kind = website ? "website" : "wordpress",
                         .title = (*article)->title,
                         .run_at = run_at,
                         .mode = "local",
                         .status = "pending",
                         .remote_id = std::nullopt,
                         .link = std::nullopt,
                         .message = std::string(kLocalMessage),
                         .created_at = now,
                         .updated_at = now};
  // Also serves as the sign that a site holds the post: it stays empty for a website, and then
  // there is nothing to set back.
  std::optional<exports::WordPressSite> site;
  if (!website) {
    auto scheduled = schedule_on_site(ctx, post);
    if (!scheduled) return std::unexpected(scheduled.error());
    site = std::move(*scheduled);
  }
  auto inserted = db::insert_scheduled_post_unless_live(ctx.pool, post);
  if (inserted && *inserted == db::ScheduleOutcome::inserted) return post;
  // Reached both on a database error and when another call inserted a live entry first. The draft
  // request comes before either return, and also covers a post the site published at once.
  if (site) set_back_to_draft(ctx, *site, post);
  if (!inserted) return std::unexpected(inserted.error());
  return std::unexpected(AppError::invalid_state(std::string(kAlreadyScheduled)));
}

std::expected<std::vector<db::ScheduledPost>, AppError> list_scheduled_posts(
    const app::CallEnv& env) {
  return db::fetch_scheduled_posts(publish_context(*env.state).pool);
}

std::expected<db::ScheduledPost, AppError> reschedule_post(const app::CallEnv& env, std::string id,
                                                           std::int64_t run_at) {
  const exports::PublishContext ctx = publish_context(*env.state);
  auto post = scheduler::get_scheduled_post(ctx.pool, id);
  if (!post) return std::unexpected(post.error());
  if (auto valid = scheduler::validate_run_at(ctx.clock, run_at); !valid)
    return std::unexpected(valid.error());
  std::expected<void, AppError> written;
  // The site is asked first, since its answer decides the status to record: a new time too close
  // to its clock publishes the post, and the entry becomes "sent" instead of staying "scheduled".
  if (post->mode == "wordpress" && post->status == "scheduled") {
    auto site = load_wordpress_site(ctx, post->target_id);
    if (!site) return std::unexpected(site.error());
    auto moved = exports::update_wordpress_post(*site, post->remote_id.value_or(0), "future",
                                                run_at, ctx.wordpress_limits);
    if (!moved) return std::unexpected(moved.error());
    if (moved->status == "publish") {
      written = set_status(ctx, *post, "sent", run_at, kPublishedAtOnce, kCannotMove, moved->link);
    } else {
      written = set_status(ctx, *post, "scheduled", run_at, kWordPressMessage, kCannotMove);
    }
  } else if (post->mode == "local" && (post->status == "pending" || post->status == "failed")) {
    // A failed entry turns "pending" again with the new time, so moving it is also a way to retry
    // it. The old failure message is replaced.
    written = set_status(ctx, *post, "pending", run_at, kLocalMessage, kCannotMove);
  } else {
    // Left over are entries being sent, already sent or cancelled, and WordPress entries that are
    // not "scheduled".
    return std::unexpected(AppError::invalid_state(std::string(kCannotMove)));
  }
  if (!written) return std::unexpected(written.error());
  return scheduler::get_scheduled_post(ctx.pool, id);
}

std::expected<void, AppError> cancel_scheduled_post(const app::CallEnv& env, std::string id) {
  const exports::PublishContext ctx = publish_context(*env.state);
  auto post = scheduler::get_scheduled_post(ctx.pool, id);
  if (!post) return std::unexpected(post.error());
  if (post->status == "sending" || post->status == "sent")
    return std::unexpected(not_stopped(*post));
  // An entry that is already cancelled ends here as a success, so repeating a cancel does no harm
  // and sends no request.
  if (!live(*post) && post->status != "failed") return {};
  std::string_view message = post->mode == "wordpress"
                                 ? "Cancelled. The article stays on your site as a draft."
                                 : "Cancelled.";
  // Only a post the site holds needs a request. Pending and failed local entries go straight to
  // the write below.
  if (post->status == "scheduled" && post->remote_id) {
    auto drafted = draft_on_site(ctx, *post);
    // Returns before the row is touched: the entry stays "scheduled", still matches what the site
    // may hold, and can be cancelled again.
    if (!drafted) return std::unexpected(drafted.error());
    if (!*drafted) message = kCancelledSiteGone;
  }
  auto changed = db::set_scheduled_post_status_if(ctx.pool, post->id, post->status, "cancelled",
                                                  std::nullopt, std::string(message));
  if (!changed) return std::unexpected(changed.error());
  if (*changed) return {};
  // A sender claimed it since it was read: the cancel stopped nothing.
  auto now = scheduler::get_scheduled_post(ctx.pool, id);
  // The fresh status picks the answer: an entry read as "pending" that is "sent" by now gets
  // kAlreadySent, one still "sending" gets kSendingNow.
  if (!now) return std::unexpected(now.error());
  return std::unexpected(not_stopped(*now));
}

std::expected<db::ScheduledPost, AppError> send_scheduled_post_now(const app::CallEnv& env,
                                                                   std::string id) {
  const exports::PublishContext ctx = publish_context(*env.state);
  auto post = scheduler::get_scheduled_post(ctx.pool, id);
  if (!post) return std::unexpected(post.error());
  // WordPress entries are refused because the site itself publishes them at their time. "failed"
  // is allowed, which makes this the retry for a failed delivery.
  if (post->mode != "local" || (post->status != "pending" && post->status != "failed"))
    return std::unexpected(AppError::invalid_state("This post cannot be sent from here."));
  // The claim inside decides: a scheduler pass that has the entry sends it alone.
  const bool delivered =
      scheduler::deliver_local_post(ctx, *post, scheduler::DeliveryKind::send_now);
  auto after = scheduler::get_scheduled_post(ctx.pool, id);
  // Still "sending" after this call's own attempt means the outcome was not written, so the user
  // must look at the site before trying again. When delivered is false, "sending" belongs to
  // another sender and the entry is returned as it stands.
  if (after && delivered && after->status == "sending") {
    return std::unexpected(
        AppError::internal("could not save the result of sending this post; check your site "
                           "before sending it again"));
  }
  return after;
}

std::expected<void, AppError> delete_scheduled_post(const app::CallEnv& env, std::string id) {
  const exports::PublishContext ctx = publish_context(*env.state);
  auto post = scheduler::get_scheduled_post(ctx.pool, id);
  if (!post) return std::unexpected(post.error());
  if (post->status == "sending")
    return std::unexpected(AppError::invalid_state(std::string(kSendingNow)));
  // Deleting a live entry would remove the only record here of a post the site may still publish,
  // so it has to be cancelled first. Sent, failed and cancelled entries may go.
  if (live(*post)) return std::unexpected(AppError::invalid_state("Cancel the post first."));
  // Only while the status is still the one checked: a send claimed since keeps its row.
  auto removed = db::delete_scheduled_post_row_if(ctx.pool, id, post->status);
  if (!removed) return std::unexpected(removed.error());
  // For example, an entry read as "failed" that send-now claims in between is "sending" by now, so
  // the delete does not match it.
  if (!*removed) return std::unexpected(AppError::invalid_state(std::string(kSendingNow)));
  return {};
}

}  // namespace quillory::commands
