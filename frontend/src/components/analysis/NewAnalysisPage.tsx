"use client";
// The start page: whose video, where it comes from, what to make of it;
// it creates the job and opens its queue page.
import { useRouter } from "next/navigation";
import { useEffect, useRef, useState } from "react";
import { Card } from "@/components/frame/Card";
import { ClipboardLinkBanner } from "@/components/intake/ClipboardLinkBanner";
import { OwnVideoQuestion } from "@/components/intake/OwnVideoQuestion";
import { VideoFileImport } from "@/components/intake/VideoFileImport";
import { VideoLinkField } from "@/components/intake/VideoLinkField";
import { VideoSearchBox } from "@/components/intake/VideoSearchBox";
import { useCreateJob } from "@/lib/mutations";
import { useBrandVoices, useDefaults, useJob } from "@/lib/queries";
import {
  blockingMessage,
  buildNewJob,
  faceCheckNeeded,
  formFromJob,
  type FormState,
  initialForm,
  keywordChoice,
  sourceOf,
  submitLabel,
  withFile,
  withLink,
} from "./form";
import { PicturesNotice, SetupNotices } from "./Notices";
import { OptionsCard } from "./OptionsCard";
import { RecentAnalyses } from "./RecentAnalyses";
import { readStoredChoices } from "./storage";
import { useKeywordCheck } from "./useKeywordCheck";
import { VisionModelNotice } from "./VisionModelNotice";

const column = "max-w-2xl mx-auto w-full";
const captionsText =
  "Quillory reads the captions of the video and writes the article from them, so it needs a video that has captions (most spoken YouTube videos do). The pictures are made by AI, because screenshots are only used for your own videos.";

// The form, with the stored choices read after mount and the defaults
// applied each time they arrive.
function useForm() {
  const [form, setForm] = useState<FormState>(initialForm);
  const latest = useRef(form);
  latest.current = form;
  const set = (patch: Partial<FormState>) => {
    latest.current = { ...latest.current, ...patch };
    setForm((old) => ({ ...old, ...patch }));
  };

  useEffect(() => {
    const stored = readStoredChoices();
    setForm((old) => ({
      ...old,
      contentType: stored.contentType ?? old.contentType,
      firstPerson: stored.firstPerson,
      hideFaces: stored.hideFaces ?? old.hideFaces,
    }));
  }, []);

  const [voiceTouched, setVoiceTouched] = useState(false);
  // "?from=<job>": back from a failed job, the form as it was filled for it.
  // Read once mounted: the address has its query only in the browser, and
  // only after the move to this page has been committed.
  const [from, setFrom] = useState<string | null>(null);
  useEffect(() => setFrom(new URLSearchParams(window.location.search).get("from")), []);
  const previous = useJob(from);
  const restored = useRef(false);
  useEffect(() => {
    if (!previous.data || restored.current) return;
    restored.current = true;
    setVoiceTouched(true);
    setForm((old) => ({ ...old, ...formFromJob(previous.data) }));
  }, [previous.data]);

  const defaults = useDefaults();
  useEffect(() => {
    const d = defaults.data;
    if (!d || restored.current) return;
    setForm((old) => ({
      ...old,
      aiMode: d.ai_mode,
      length: String(d.target_words),
      articleLanguage: d.output_language ?? "en",
      videoLanguage: d.video_language ?? "auto",
    }));
  }, [defaults.data]);

  const voices = useBrandVoices();
  useEffect(() => {
    if (voices.data && !voiceTouched) setForm((old) => ({ ...old, voiceId: voices.data.default_id ?? "" }));
  }, [voices.data, voiceTouched]);
  const pickVoice = (id: string) => {
    setVoiceTouched(true);
    set({ voiceId: id });
  };

  return { form, latest, set, pickVoice, density: () => defaults.data?.density ?? "medium" };
}

export function NewAnalysisPage() {
  const router = useRouter();
  const { form, latest, set, pickVoice, density } = useForm();
  const keyword = useKeywordCheck(() => ({
    keyword: latest.current.keyword,
    language: latest.current.articleLanguage,
    aiMode: latest.current.aiMode,
  }));
  const create = useCreateJob();
  const [open, setOpen] = useState(false);
  const [submitting, setSubmitting] = useState(false);
  const [createError, setCreateError] = useState<string | null>(null);
  // Set for the whole press, so a second press in the same tick is ignored too.
  const busy = useRef(false);

  const submit = async () => {
    if (sourceOf(latest.current) === null || blockingMessage(latest.current) !== null) return;
    if (busy.current || keyword.latest().translating) return;
    busy.current = true;
    try {
      setSubmitting(true);
      const outcome = await keyword.check().finally(() => setSubmitting(false));
      if (outcome === "confirm" || outcome === "stale") return;
      const now = latest.current;
      const source = sourceOf(now);
      if (source === null) return;
      const { proposal, keepTyped } = keyword.latest();
      const choice = keywordChoice(now.keyword, proposal, now.articleLanguage, outcome, keepTyped);
      setCreateError(null);
      const job = await create.mutateAsync(buildNewJob(now, source, density(), choice));
      router.push(`/queue?id=${job.id}`);
    } catch (error) {
      setCreateError(error instanceof Error ? error.message : String(error));
    } finally {
      busy.current = false;
    }
  };

  const blocking = blockingMessage(form);
  const ready = sourceOf(form) !== null && blocking === null;
  const label = submitLabel(form, { busy: submitting || create.isPending, proposal: keyword.proposal });
  const faceCheck = faceCheckNeeded(form);

  return (
    // The page scrolls as one, its footer held at the window's foot. In the
    // document the footer comes right after the form, so Tab reaches the
    // button before the video search and the recent jobs under the form.
    <main data-page="new-analysis" className="qy-page flex-1 min-h-0 flex flex-col overflow-y-auto">
      <div className={`order-1 shrink-0 pt-10 px-8 flex flex-col gap-5 ${column}`}>
        <div>
          <h1 className="text-[24px] font-bold">Analyse a video</h1>
          <p className="text-[14px] text-text-muted mt-1.5 leading-[1.5]">
            Tell Quillory whose video it is, then import your own video file or paste the link of someone else's. The
            AI handles the rest.
          </p>
        </div>
        <OwnVideoQuestion answer={form.answer} onChange={(answer) => set({ answer })} />
        {form.answer === "yes" && (
          <div className="flex flex-col gap-3">
            <VideoFileImport file={form.file} onChange={(file) => set(withFile(file))} />
            <div className="text-[12px] text-text-sub">
              or paste the link of your own video. It is downloaded to this computer.
            </div>
            <VideoLinkField link={form.link} onChange={(link) => set(withLink(link))} onEnter={() => void submit()} />
            <ClipboardLinkBanner key="yes" link={form.link} onUse={(link) => set(withLink(link))} />
            <AiImagesCard form={form} set={set} />
          </div>
        )}
        {form.answer === "no" && (
          <div className="flex flex-col gap-3">
            <VideoLinkField link={form.link} onChange={(link) => set(withLink(link))} onEnter={() => void submit()} />
            <ClipboardLinkBanner key="no" link={form.link} onUse={(link) => set(withLink(link))} />
            <Card size="sm" fill="grey" className="text-[13px] text-text-muted leading-[1.5] flex flex-col gap-1.5">
              <div>{captionsText}</div>
              <PicturesNotice aiMode={form.aiMode} />
            </Card>
          </div>
        )}
        <OptionsCard
          form={form}
          set={set}
          keyword={keyword}
          open={open}
          onToggle={() => setOpen(!open)}
          onVoicePicked={pickVoice}
        />
        <VisionModelNotice aiMode={form.aiMode} needed={faceCheck} />
        <SetupNotices aiMode={form.aiMode} />
      </div>
      <footer className="order-3 shrink-0 sticky bottom-0 z-10 mt-auto border-t border-t-border py-3.5 px-8 bg-surface">
        <div className={`flex flex-col gap-2.5 ${column}`}>
          {/* Beside the button that caused it: the form above may be scrolled far from here. */}
          {createError !== null && (
            <div
              role="alert"
              data-testid="create-error"
              className="text-[13px] text-danger leading-[1.5] max-h-30 overflow-y-auto"
            >
              {createError}
            </div>
          )}
          <button
            type="button"
            data-testid="submit"
            disabled={submitting || blocking !== null}
            onClick={submit}
            className={`w-full py-[13px] px-4 rounded-[10px] border-none text-[15px] font-semibold ${ready ? "bg-accent text-white cursor-pointer shadow-[0_4px_14px_var(--accent-glow)]" : "bg-surface-3 text-text-sub cursor-not-allowed"}`}
          >
            {label}
          </button>
        </div>
      </footer>
      <div className={`order-2 shrink-0 pb-8 px-8 flex flex-col gap-8 ${form.answer === "no" ? "pt-5" : "pt-8"} ${column}`}>
        {form.answer === "no" && <VideoSearchBox />}
        <RecentAnalyses />
      </div>
    </main>
  );
}

function AiImagesCard({ form, set }: { form: FormState; set: (patch: Partial<FormState>) => void }) {
  return (
    <Card
      as="label"
      size="sm"
      fill={form.aiImages ? "accent" : "surface"}
      line={form.aiImages ? "accent" : "faint"}
      className="flex gap-3 items-start cursor-pointer"
    >
      <input type="checkbox" checked={form.aiImages} onChange={(event) => set({ aiImages: event.target.checked })} />
      <span className="flex flex-col gap-1">
        <span className="text-[14px] font-semibold">Have AI create the images</span>
        <span className="text-[12px] text-text-muted leading-[1.5]">
          No screenshots from your video: an AI makes the pictures from the article text instead. Uses your OpenAI key,
          about 1–2 cents a picture, 3 pictures by default.
        </span>
        {form.aiImages && <PicturesNotice aiMode={form.aiMode} />}
      </span>
    </Card>
  );
}
