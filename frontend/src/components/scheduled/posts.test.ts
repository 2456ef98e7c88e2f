import { describe, expect, it } from "vitest";
import type { ScheduledPost } from "@/lib/bindings";
import { cancelQuestion, fromLocalInput, groupPosts, postActions, postStatusBadge, toLocalInput } from "./posts";

const post = (change: Partial<ScheduledPost>): ScheduledPost => ({
  id: "p",
  job_id: "j",
  target_id: "t",
  target_name: "Blog",
  target_kind: "wordpress",
  title: "Bread",
  run_at: 1_800_000_000,
  mode: "wordpress",
  status: "scheduled",
  remote_id: null,
  link: null,
  message: null,
  created_at: 0,
  updated_at: 0,
  ...change,
});

describe("a post's badge against the clock", () => {
  const runAt = 1_800_000_000;
  const before = runAt * 1000 - 1;
  const after = runAt * 1000 + 5_000;
  it.each([
    ['scheduled', before, 'Scheduled', 'var(--accent)'],
    ['scheduled', after, 'Publishing…', 'var(--amber)'],
    ['pending', before, 'Waiting', 'var(--accent)'],
    ['pending', after, 'Sending…', 'var(--amber)'],
    ['sent', before, 'Published', 'var(--green)'],
    ['failed', after, 'Failed', 'var(--danger)'],
    ['cancelled', before, 'Cancelled', 'var(--text-sub)'],
    ['sending', before, 'Sending now', 'var(--amber)'],
  ])('%s at %d reads %s', (status, now, label, color) => {
    expect(postStatusBadge(post({ status, run_at: runAt }), now)).toEqual({ label, color });
  });
});

describe("the actions a card offers", () => {
  const none = { changeTime: false, send: null, cancel: false, remove: false };
  it.each([
    ['local', 'pending', {...none, changeTime: true, send: 'Send now', cancel: true}],
    ['local', 'failed', {...none, changeTime: true, send: 'Try again now', cancel: true}],
    ['wordpress', 'scheduled', {...none, changeTime: true, cancel: true}],
    ['wordpress', 'failed', {...none, cancel: true}],
    ['local', 'sent', {...none, remove: true}],
    ['wordpress', 'cancelled', {...none, remove: true}],
    ['local', 'sending', none],
  ])('%s %s', (mode, status, actions) => {
    expect(postActions(post({ mode, status }))).toEqual(actions);
  });

  it("asks to go back to a draft only for a WordPress post the site still holds", () => {
    expect(cancelQuestion(post({ mode: "wordpress", status: "scheduled" }))).toBe(
      "Turn it back into a draft on your site?",
    );
    for (const [mode, status] of [
      ["wordpress", "failed"],
      ["local", "pending"],
      ["local", "failed"],
    ])
      expect(cancelQuestion(post({ mode, status }))).toBe("Remove it from the schedule?");
  });
});

it('groups failed, live (sending ones too) and finished posts; finished by the latest time shown, the others in the core\'s order',
   () => {
     const posts = [
       post({id: 'sent-early', status: 'sent', run_at: 100, updated_at: 9}),
       post({id: 'failed-1', status: 'failed', run_at: 150}),
       post({id: 'pending', status: 'pending', run_at: 200}),
       post({id: 'cancelled-late', status: 'cancelled', run_at: 300, updated_at: 1}),
       post({id: 'failed-2', status: 'failed', run_at: 320}),
       post({id: 'scheduled', status: 'scheduled', run_at: 400}),
       post({id: 'sending', status: 'sending', run_at: 450}),
       // Sent by "Send now" at 200 s, ahead of its planned 500 s: listed by when it went out.
       post({id: 'sent-now', mode: 'local', status: 'sent', run_at: 500, updated_at: 200_000}),
     ];
     const ids = groupPosts(posts).map(([key, group]) => [key, group.map((p) => p.id)]);
     expect(ids).toEqual([
       ['attention', ['failed-1', 'failed-2']],
       ['upcoming', ['pending', 'scheduled', 'sending']],
       ['finished', ['cancelled-late', 'sent-now', 'sent-early']],
     ]);
     expect(posts[0].id).toBe("sent-early");
   });

describe("the editor's local time", () => {
  it.each([
    ["2027-01-05T08:07", "a winter morning with leading zeros"],
    ["2027-07-31T23:59", "summer time"],
    ["0999-03-01T00:00", "a year under 1000 keeps four digits"],
  ])("%s (%s) goes to Unix seconds and back", (text) => {
    const secs = fromLocalInput(text);
    expect(secs).not.toBeNull();
    expect(toLocalInput(secs as number)).toBe(text);
  });

  it("reads the field in local time, drops seconds, and refuses an empty or broken field", () => {
    // Amsterdam is UTC+1 in January.
    expect(fromLocalInput("2027-01-05T08:07")).toBe(Date.UTC(2027, 0, 5, 7, 7) / 1000);
    expect(toLocalInput(Date.UTC(2027, 0, 5, 7, 7, 59) / 1000)).toBe("2027-01-05T08:07");
    expect(fromLocalInput("")).toBeNull();
    expect(fromLocalInput("soon")).toBeNull();
  });
});
