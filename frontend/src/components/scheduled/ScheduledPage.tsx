"use client";
// Every planned publication: the failed ones first, then the ones to come,
// then the ones that are over. The list is fetched on every visit and every
// 30 seconds while the page is shown.
import { Icon } from "@/components/frame";
import { useScheduledPosts } from "@/lib/queries";
import { PostGroup } from "./PostGroup";
import { groupPosts, groupTitles } from "./posts";

const muted = "text-text-muted";

function EmptyList() {
  return (
    <div className="flex flex-col items-start gap-2">
      <Icon name="calendar" size={20} color="var(--text-sub)" />
      <p className={`text-[14px] ${muted}`}>
        Nothing is scheduled. Open an article, choose <b>Publish</b>, then <b>Schedule for later</b>.
      </p>
    </div>
  );
}

export function ScheduledPage() {
  const posts = useScheduledPosts();
  // Reading the fetch time redraws the cards with every refresh, so a
  // badge that depends on the clock catches up even when the list did not change.
  const now = posts.dataUpdatedAt >= 0 ? Date.now() : 0;
  return (
    <main className="min-h-0 flex-1 overflow-y-auto" data-page="scheduled">
      <div className="mx-auto max-w-[42rem] p-8">
        <h1 className="mb-2 text-[20px] font-semibold text-text">Scheduled</h1>
        <p className={`mb-6 text-[14px] ${muted}`}>
          Articles that go live at the time you chose. WordPress publishes its own; for other websites Quillory does it,
          so keep it open.
        </p>
        {posts.isPending && !posts.isError && <p className={`text-[14px] ${muted}`}>Loading…</p>}
        {posts.data?.length === 0 && <EmptyList />}
        {posts.data &&
          groupPosts(posts.data).map(
            ([key, group]) =>
              group.length > 0 && <PostGroup key={key} title={groupTitles[key]} posts={group} now={now} />,
          )}
      </div>
    </main>
  );
}
