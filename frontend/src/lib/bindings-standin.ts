// Stand-in for the generated bindings until they land: the same exported
// names and shapes, with only the record fields the data layer reads.
import { emit, invoke, listen, type ShellEvent, type UnlistenFn } from "./bridge";

export type Result<T, E> = { status: "ok"; data: T } | { status: "error"; error: E };
export type AppError = { kind: "not_found" | "invalid_input" | "invalid_state" | "internal"; message: string };

export type JobStatus = "queued" | "running" | "paused" | "done" | "failed" | "cancelled";
export type Stage = string;
export type AiMode = "local" | "hybrid" | "cloud";
export type FrameDensity = "low" | "medium" | "high";
export type JobOptions = { ai_mode: AiMode; [key: string]: unknown };
export type Job = {
  id: string;
  source_url: string | null;
  source_kind: string | null;
  title: string | null;
  duration_ms: number | null;
  options: JobOptions;
  status: JobStatus;
  stage: Stage | null;
  progress: number;
  error: string | null;
  routing: Partial<Record<string, string>>;
  prompt_version: string | null;
  created_at: number;
  updated_at: number;
};
export type NewJob = { source: string; options: JobOptions };
export type JobProgress = { job_id: string; stage: Stage; progress: number; message: string | null };
export type JobStageChanged = { job_id: string; stage: Stage | null };
export type JobStatusChanged = { job_id: string; status: JobStatus; error: string | null };
export type ArticleSectionWritten = { job_id: string; index: number; total: number; heading: string };
export type TranscriptSegment = { job_id: string; start_ms: number; end_ms: number; text: string };
export type FrameDescribed = { job_id: string; frame_id: string; caption: string; frame_type: string; usefulness: number };
export type SidecarHealth =
  | { state: "ok"; version: string }
  | { state: "missing" }
  | { state: "blocked"; reason: string }
  | { state: "broken"; reason: string };
export type Sidecar = "yt_dlp" | "ffmpeg" | "ffprobe" | "whisper_server" | "llama_server";
export type EnvironmentReport = {
  os: string;
  arch: string;
  data_dir: string;
  disk: { path: string; free_bytes: number; total_bytes: number } | null;
  sidecars: { sidecar: Sidecar; path: string | null; health: SidecarHealth }[];
  pipeline_ready: boolean;
  problems: string[];
};
export type ModelStatus = "not_installed" | "downloading" | "paused" | "installed";
export type ModelRole = "speech" | "writing" | "vision";
export type LocalModels = {
  hardware: { ram_gb: number; free_disk_gb: number; os: string; arch: string };
  models: { id: string; status: ModelStatus; [key: string]: unknown }[];
};
export type AppInfo = { name: string; version: string; os: string; arch: string };
export type AiSettingsView = Record<string, unknown>;
export type ProviderConfig = Record<string, unknown>;
export type ConnectionTest = { ok: boolean; message: string; models: string[] };
export type ArticleRecord = Record<string, unknown>;
export type Seo = Record<string, unknown>;
export type ExportTarget = { id: string; kind: string; name: string; base_url: string; username: string };
export type WebsiteConfig = Record<string, unknown>;
export type SendResult = Record<string, unknown>;
export type PublishResult = Record<string, unknown>;
export type BrandVoice = { id: string; name: string; [key: string]: unknown };
export type BrandVoices = { voices: BrandVoice[]; default_id: string | null };
export type ScheduledPost = { id: string; [key: string]: unknown };
export type SocialPlatform = string;

type R<T> = Promise<Result<T, AppError>>;

async function call<T>(name: string, args?: Record<string, unknown>): R<T> {
  try {
    return { status: "ok", data: await invoke<T>(name, args) };
  } catch (e) {
    if (e instanceof Error) throw e;
    return { status: "error", error: e as AppError };
  }
}

export const commands = {
  appInfo: async () => invoke<AppInfo>("app_info"),
  createJob: (input: NewJob) => call<Job>("create_job", { input }),
  listJobs: () => call<Job[]>("list_jobs"),
  getJob: (id: string) => call<Job>("get_job", { id }),
  cancelJob: (id: string) => call<Job>("cancel_job", { id }),
  retryJob: (id: string) => call<Job>("retry_job", { id }),
  deleteJob: (id: string) => call<null>("delete_job", { id }),
  getSetting: (key: string) => call<string | null>("get_setting", { key }),
  setSetting: (key: string, valueJson: string) => call<null>("set_setting", { key, valueJson }),
  checkEnvironment: () => call<EnvironmentReport>("check_environment"),
  getAiSettings: () => call<AiSettingsView>("get_ai_settings"),
  saveProvider: (config: ProviderConfig, apiKey: string | null) =>
    call<AiSettingsView>("save_provider", { config, apiKey }),
  removeProvider: (id: string) => call<AiSettingsView>("remove_provider", { id }),
  setDefaultCloudProvider: (id: string | null) => call<AiSettingsView>("set_default_cloud_provider", { id }),
  testProvider: (config: ProviderConfig, apiKey: string | null) =>
    call<ConnectionTest>("test_provider", { config, apiKey }),
  getArticleForJob: (jobId: string) => call<ArticleRecord | null>("get_article_for_job", { jobId }),
  getProjectDir: (jobId: string) => call<string>("get_project_dir", { jobId }),
  getArticleSeo: (jobId: string) => call<Seo | null>("get_article_seo", { jobId }),
  saveWebsiteTarget: (id: string | null, name: string, config: WebsiteConfig, secret: string | null) =>
    call<ExportTarget[]>("save_website_target", { id, name, config, secret }),
  testWebsiteTarget: (id: string | null, config: WebsiteConfig, secret: string | null) =>
    call<SendResult>("test_website_target", { id, config, secret }),
  publishToWebsite: (jobId: string, targetId: string, status: string) =>
    call<SendResult>("publish_to_website", { jobId, targetId, status }),
  exportMarkdownFiles: (jobId: string) => call<string | null>("export_markdown_files", { jobId }),
  exportImages: (jobId: string) => call<string | null>("export_images", { jobId }),
  exportPdf: (jobId: string) => call<string | null>("export_pdf", { jobId }),
  listLocalModels: () => call<LocalModels>("list_local_models"),
  listBrandVoices: () => call<BrandVoices>("list_brand_voices"),
  saveBrandVoice: (voice: BrandVoice) => call<BrandVoices>("save_brand_voice", { voice }),
  deleteBrandVoice: (id: string) => call<BrandVoices>("delete_brand_voice", { id }),
  setDefaultBrandVoice: (id: string | null) => call<BrandVoices>("set_default_brand_voice", { id }),
  downloadLocalModel: (id: string) => call<null>("download_local_model", { id }),
  cancelLocalModelDownload: (id: string) => call<null>("cancel_local_model_download", { id }),
  deleteLocalModel: (id: string) => call<null>("delete_local_model", { id }),
  selectLocalModel: (role: ModelRole, id: string | null) => call<null>("select_local_model", { role, id }),
  exportArticleHtml: (jobId: string, embedImages: boolean) =>
    call<string>("export_article_html", { jobId, embedImages }),
  generateSocialPost: (jobId: string, platform: SocialPlatform) =>
    call<string>("generate_social_post", { jobId, platform }),
  listExportTargets: () => call<ExportTarget[]>("list_export_targets"),
  saveWordpressTarget: (id: string | null, name: string, baseUrl: string, username: string, appPassword: string | null) =>
    call<ExportTarget[]>("save_wordpress_target", { id, name, baseUrl, username, appPassword }),
  removeExportTarget: (id: string) => call<ExportTarget[]>("remove_export_target", { id }),
  testWordpressTarget: (id: string | null, baseUrl: string, username: string, appPassword: string | null) =>
    call<ConnectionTest>("test_wordpress_target", { id, baseUrl, username, appPassword }),
  publishToWordpress: (jobId: string, targetId: string, status: string) =>
    call<PublishResult>("publish_to_wordpress", { jobId, targetId, status }),
  schedulePost: (jobId: string, targetId: string, runAt: number) =>
    call<ScheduledPost>("schedule_post", { jobId, targetId, runAt }),
  listScheduledPosts: () => call<ScheduledPost[]>("list_scheduled_posts"),
  cancelScheduledPost: (id: string) => call<null>("cancel_scheduled_post", { id }),
  reschedulePost: (id: string, runAt: number) => call<ScheduledPost>("reschedule_post", { id, runAt }),
  sendScheduledPostNow: (id: string) => call<ScheduledPost>("send_scheduled_post_now", { id }),
  deleteScheduledPost: (id: string) => call<null>("delete_scheduled_post", { id }),
};

function accessor<T>(name: string) {
  return {
    listen: (handler: (event: ShellEvent<T>) => void): Promise<UnlistenFn> => listen<T>(name, handler),
    emit: (payload: T) => emit(name, payload),
  };
}

export const events = {
  articleSectionWritten: accessor<ArticleSectionWritten>("article-section-written"),
  frameDescribed: accessor<FrameDescribed>("frame-described"),
  jobProgress: accessor<JobProgress>("job-progress"),
  jobStageChanged: accessor<JobStageChanged>("job-stage-changed"),
  jobStatusChanged: accessor<JobStatusChanged>("job-status-changed"),
  transcriptSegment: accessor<TranscriptSegment>("transcript-segment"),
};
