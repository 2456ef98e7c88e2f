"use client";
// One group of the scheduled posts page: its caption and its cards.
import { monoText } from "@/components/frame";
import type { ScheduledPost } from "@/lib/bindings";
import { ScheduledPostCard } from "./ScheduledPostCard";

export function PostGroup({ title, posts, now }: { title: string; posts: ScheduledPost[]; now: number }) {
  return (
    <section className="mb-8" aria-label={title}>
      <h2 className={`mb-3 text-[12px] tracking-widest uppercase text-text-sub ${monoText}`}>{title}</h2>
      <ul className="flex flex-col gap-2">
        {posts.map((post) => (
          <ScheduledPostCard key={post.id} post={post} now={now} />
        ))}
      </ul>
    </section>
  );
}
