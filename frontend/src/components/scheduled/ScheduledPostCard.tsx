"use client";
// One planned post. The card owns its editor, its question, its last error
// and its own four actions, so one card's running call leaves the others alone.
import Link from "next/link";
import { type ReactNode, useState } from "react";
import { Badge, monoText } from "@/components/frame";
import { DateTimeField } from "@/components/publish/DateTimeField";
import type { ScheduledPost } from "@/lib/bindings";
import {
  useCancelScheduledPost,
  useDeleteScheduledPost,
  useReschedulePost,
  useSendScheduledPostNow,
} from "@/lib/mutations";
import {
  cancelQuestion,
  formatRunAt,
  fromLocalInput,
  postActions,
  postStatusBadge,
  shownTime,
  toLocalInput,
} from "./posts";

const buttonClass = "rounded-lg px-3 py-1.5 text-[12px] font-medium disabled:opacity-60";
const neutral = "text-text-muted border border-border";
const filledAccent = "bg-accent text-white";
const filledDanger = "bg-danger text-white";

interface ButtonProps {
  label: string;
  /** The button's colours. */
  look: string;
  onClick: () => void;
  disabled?: boolean;
  aria?: string;
}

function Button(props: ButtonProps) {
  return (
    <button
      type="button"
      className={`${buttonClass} ${props.look}`}
      disabled={props.disabled}
      aria-label={props.aria}
      onClick={props.onClick}
    >
      {props.label}
    </button>
  );
}

const Row = ({ children }: { children: ReactNode }) => (
  <div className="mt-3 flex flex-wrap items-center gap-2">{children}</div>
);

const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

export function ScheduledPostCard({ post, now }: { post: ScheduledPost; now: number }) {
  const [editing, setEditing] = useState(false);
  const [edited, setEdited] = useState("");
  const [asking, setAsking] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const reschedule = useReschedulePost();
  const sendNow = useSendScheduledPostNow();
  const cancel = useCancelScheduledPost();
  const remove = useDeleteScheduledPost();

  const failed = post.status === "failed";
  const badge = postStatusBadge(post, now);
  const actions = postActions(post);
  const time = shownTime(post);

  // Every action starts with a clean card; a failure leaves its sentence.
  const run = <T,>(call: () => Promise<T>, after?: () => void, onFailure?: () => void) => {
    setError(null);
    call()
      .then(() => after?.())
      .catch((e: unknown) => {
        onFailure?.();
        setError(messageOf(e));
      });
  };

  const openEditor = () => {
    setError(null);
    setEdited(toLocalInput(post.run_at));
    setEditing(true);
  };
  const saveTime = () => {
    const runAt = fromLocalInput(edited);
    if (runAt === null) return setError("Pick a time in the future.");
    run(
      () => reschedule.mutateAsync({ id: post.id, runAt }),
      () => setEditing(false),
    );
  };
  const confirmCancel = () =>
    run(
      () => cancel.mutateAsync(post.id),
      () => setAsking(false),
      () => setAsking(false),
    );

  return (
    <li
      data-post-id={post.id}
      className={`rounded-xl border p-[14px] bg-surface-2 ${failed ? "border-danger" : "border-border"}`}
    >
      <div className="flex items-start justify-between gap-3">
        <div className="min-w-0">
          <Link
            href={`/editor?id=${encodeURIComponent(post.job_id)}`}
            className="block truncate text-[14px] font-medium text-text hover:underline"
          >
            {post.title}
          </Link>
          <p className={`mt-0.5 text-[12px] text-text-sub ${monoText}`}>
            {post.target_name} · {post.target_kind === "website" ? "Website" : "WordPress"} ·{" "}
            {time.sent ? `sent ${formatRunAt(time.at)}` : formatRunAt(time.at)}
          </p>
        </div>
        <Badge label={badge.label} color={badge.color} />
      </div>
      {post.message && (
        <p className={`mt-2 text-[12px] ${failed ? "text-danger" : "text-text-muted"}`}>{post.message}</p>
      )}
      {post.link && <p className={`mt-1 text-[12px] break-all text-text-sub ${monoText}`}>{post.link}</p>}
      {error && (
        <p role="alert" className="mt-2 text-[12px] text-danger">
          {error}
        </p>
      )}
      {editing ? (
        <Row>
          <DateTimeField
            label="New time"
            value={edited}
            onChange={setEdited}
            inputClassName={`rounded-lg bg-white px-2.5 py-1.5 text-[12px] border border-border-strong ${monoText}`}
          />
          <Button
            label={reschedule.isPending ? "Saving…" : "Save time"}
            look={filledAccent}
            disabled={reschedule.isPending}
            onClick={saveTime}
          />
          <Button label="Cancel" look={neutral} onClick={() => setEditing(false)} />
        </Row>
      ) : (
        <Row>
          {actions.changeTime && <Button label="Change time" look={neutral} onClick={openEditor} />}
          {actions.send && (
            <Button
              label={sendNow.isPending ? "Sending…" : actions.send}
              look={neutral}
              disabled={sendNow.isPending}
              onClick={() => run(() => sendNow.mutateAsync(post.id))}
            />
          )}
          {actions.cancel &&
            (asking ? (
              <>
                <span className="text-[12px] text-text-muted">{cancelQuestion(post)}</span>
                <Button label="Yes, cancel" look={filledDanger} disabled={cancel.isPending} onClick={confirmCancel} />
                <Button label="No" look={neutral} onClick={() => setAsking(false)} />
              </>
            ) : (
              <Button label="Cancel post" look="text-danger" onClick={() => setAsking(true)} />
            ))}
          {actions.remove && (
            <Button
              label="Remove from list"
              aria="Remove from the list"
              look={neutral}
              disabled={remove.isPending}
              onClick={() => run(() => remove.mutateAsync(post.id))}
            />
          )}
        </Row>
      )}
    </li>
  );
}
