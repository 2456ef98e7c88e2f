// The mutation hooks: each calls its binding through `unwrap` and then
// writes or invalidates what its result changed. The option builders take
// the client so the tests can run them without rendering.
import { type QueryClient, type QueryKey, useMutation, useQueryClient } from "@tanstack/react-query";
import {
  type BrandVoice,
  type CommandResult,
  commands,
  type Job,
  type ModelRole,
  type NewJob,
  type ProviderConfig,
  type SocialPlatform,
  type WebsiteConfig,
} from "./bindings";
import { isInShell } from "./bridge";
import { type ArticleDefaults, articleDefaultsFallback, removeJob, upsertJob } from "./cache";
import { queryKeys } from "./keys";
import type { MarkdownLayout } from "./markdownLayouts";
import { unwrap } from "./result";

type Client = QueryClient;

const jobMutation = <V>(run: (v: V) => Promise<CommandResult<Job>>) => (client: Client) => ({
  mutationFn: async (v: V) => unwrap(await run(v)),
  onSuccess: (job: Job) => upsertJob(client, job),
});

// The result replaces the key's data without a fetch.
const replacing =
  <V, T>(key: QueryKey, run: (v: V) => Promise<CommandResult<T>>) =>
  (client: Client) => ({
    mutationFn: async (v: V) => unwrap(await run(v)),
    onSuccess: (data: T) => client.setQueryData(key, data),
  });

// The list is fetched again whether the call worked or not, so the page
// shows the core's real state.
const invalidating =
  <V, T>(key: QueryKey, run: (v: V) => Promise<CommandResult<T>>) =>
  (client: Client) => ({
    mutationFn: async (v: V) => unwrap(await run(v)),
    onSettled: () => client.invalidateQueries({ queryKey: key }),
  });

const plain =
  <V, T>(run: (v: V) => Promise<CommandResult<T>>) =>
  () => ({ mutationFn: async (v: V) => unwrap(await run(v)) });

export const createJobMutation = jobMutation((input: NewJob) => commands.createJob(input));
export const cancelJobMutation = jobMutation((id: string) => commands.cancelJob(id));
export const retryJobMutation = jobMutation((id: string) => commands.retryJob(id));
export const deleteJobMutation = (client: Client) => ({
  mutationFn: async (id: string) => unwrap(await commands.deleteJob(id)),
  onSuccess: (_: null, id: string) => removeJob(client, id),
});

type ProviderVars = { config: ProviderConfig; apiKey: string | null };
export const saveProviderMutation = replacing(queryKeys.aiSettings(), (v: ProviderVars) =>
  commands.saveProvider(v.config, v.apiKey),
);
export const removeProviderMutation = replacing(queryKeys.aiSettings(), (id: string) => commands.removeProvider(id));
export const setDefaultCloudProviderMutation = replacing(queryKeys.aiSettings(), (id: string | null) =>
  commands.setDefaultCloudProvider(id),
);
export const testProviderMutation = plain((v: ProviderVars) => commands.testProvider(v.config, v.apiKey));

/**
 * Writes the whole defaults object with `change` applied. The writes queue in
 * one scope, and each is built when its turn comes from the value the one
 * before it left in the cache, so a quick second change keeps the first.
 */
export const saveDefaultsMutation = (client: Client) => ({
  scope: { id: "defaults" },
  mutationFn: async (change: Partial<ArticleDefaults>) => {
    const cached = client.getQueryData<ArticleDefaults>(queryKeys.defaults()) ?? articleDefaultsFallback;
    const defaults = { ...cached, ...change };
    unwrap(await commands.setSetting("defaults", JSON.stringify(defaults)));
    return defaults;
  },
  onSuccess: (defaults: ArticleDefaults) => {
    client.setQueryData(queryKeys.defaults(), defaults);
    // The mode decides which models the core downloads by itself.
    void client.invalidateQueries({ queryKey: queryKeys.localModels() });
  },
});

/** Writes each setting in the object's order; the first failure stops the loop. Outside the window nothing is written. */
export const saveSettingsMutation = (client: Client) => ({
  mutationFn: async (settings: Record<string, unknown>) => {
    if (!isInShell()) return;
    for (const [key, value] of Object.entries(settings)) {
      unwrap(await commands.setSetting(key, JSON.stringify(value)));
    }
  },
  onSuccess: (_: void, settings: Record<string, unknown>) => {
    if ("setup_complete" in settings) {
      client.setQueryData(queryKeys.setupComplete(), settings.setup_complete === true);
    }
    // The chosen mode and size start downloads and move the recommendation.
    void client.invalidateQueries({ queryKey: queryKeys.localModels() });
  },
});

type WordpressVars = { id: string | null; name: string; baseUrl: string; username: string; appPassword: string | null };
type WebsiteVars = { id: string | null; name: string; config: WebsiteConfig; secret: string | null };
type PublishVars = { jobId: string; targetId: string; status: string };
const targets = queryKeys.exportTargets();
export const saveWordpressTargetMutation = replacing(targets, (v: WordpressVars) =>
  commands.saveWordpressTarget(v.id, v.name, v.baseUrl, v.username, v.appPassword),
);
export const saveWebsiteTargetMutation = replacing(targets, (v: WebsiteVars) =>
  commands.saveWebsiteTarget(v.id, v.name, v.config, v.secret),
);
export const removeExportTargetMutation = replacing(targets, (id: string) => commands.removeExportTarget(id));
export const testWordpressTargetMutation = plain((v: Omit<WordpressVars, "name">) =>
  commands.testWordpressTarget(v.id, v.baseUrl, v.username, v.appPassword),
);
export const testWebsiteTargetMutation = plain((v: Omit<WebsiteVars, "name">) =>
  commands.testWebsiteTarget(v.id, v.config, v.secret),
);
export const publishToWordpressMutation = plain((v: PublishVars) =>
  commands.publishToWordpress(v.jobId, v.targetId, v.status),
);
export const publishToWebsiteMutation = plain((v: PublishVars) =>
  commands.publishToWebsite(v.jobId, v.targetId, v.status),
);
export const generateSocialPostMutation = plain((v: { jobId: string; platform: SocialPlatform }) =>
  commands.generateSocialPost(v.jobId, v.platform),
);
// The layout given is the one the core remembers for the next export.
export const exportMarkdownFilesMutation = invalidating(
  queryKeys.markdownLayout(),
  (v: { jobId: string; layout: MarkdownLayout }) => commands.exportMarkdownFiles(v.jobId, v.layout),
);

const models = queryKeys.localModels();
export const downloadLocalModelMutation = invalidating(models, (id: string) => commands.downloadLocalModel(id));
export const cancelLocalModelDownloadMutation = invalidating(models, (id: string) =>
  commands.cancelLocalModelDownload(id),
);
export const deleteLocalModelMutation = invalidating(models, (id: string) => commands.deleteLocalModel(id));
export const selectLocalModelMutation = invalidating(models, (v: { role: ModelRole; id: string | null }) =>
  commands.selectLocalModel(v.role, v.id),
);

const voices = queryKeys.brandVoices();
export const saveBrandVoiceMutation = replacing(voices, (voice: BrandVoice) => commands.saveBrandVoice(voice));
export const deleteBrandVoiceMutation = replacing(voices, (id: string) => commands.deleteBrandVoice(id));
export const setDefaultBrandVoiceMutation = replacing(voices, (id: string | null) => commands.setDefaultBrandVoice(id));

const posts = queryKeys.scheduledPosts();
export const schedulePostMutation = invalidating(posts, (v: { jobId: string; targetId: string; runAt: number }) =>
  commands.schedulePost(v.jobId, v.targetId, v.runAt),
);
export const cancelScheduledPostMutation = invalidating(posts, (id: string) => commands.cancelScheduledPost(id));
export const reschedulePostMutation = invalidating(posts, (v: { id: string; runAt: number }) =>
  commands.reschedulePost(v.id, v.runAt),
);
export const sendScheduledPostNowMutation = invalidating(posts, (id: string) => commands.sendScheduledPostNow(id));
export const deleteScheduledPostMutation = invalidating(posts, (id: string) => commands.deleteScheduledPost(id));

function hook<V, T>(build: (client: Client) => { mutationFn: (v: V) => Promise<T> }) {
  return () => {
    const client = useQueryClient();
    return useMutation(build(client));
  };
}

export const useCreateJob = hook(createJobMutation);
export const useCancelJob = hook(cancelJobMutation);
export const useRetryJob = hook(retryJobMutation);
export const useDeleteJob = hook(deleteJobMutation);
export const useSaveProvider = hook(saveProviderMutation);
export const useRemoveProvider = hook(removeProviderMutation);
export const useSetDefaultCloudProvider = hook(setDefaultCloudProviderMutation);
export const useTestProvider = hook(testProviderMutation);
export const useSaveDefaults = hook(saveDefaultsMutation);
export const useSaveSettings = hook(saveSettingsMutation);
export const useSaveWordpressTarget = hook(saveWordpressTargetMutation);
export const useSaveWebsiteTarget = hook(saveWebsiteTargetMutation);
export const useRemoveExportTarget = hook(removeExportTargetMutation);
export const useTestWordpressTarget = hook(testWordpressTargetMutation);
export const useTestWebsiteTarget = hook(testWebsiteTargetMutation);
export const usePublishToWordpress = hook(publishToWordpressMutation);
export const usePublishToWebsite = hook(publishToWebsiteMutation);
export const useGenerateSocialPost = hook(generateSocialPostMutation);
export const useExportMarkdownFiles = hook(exportMarkdownFilesMutation);
export const useDownloadLocalModel = hook(downloadLocalModelMutation);
export const useCancelLocalModelDownload = hook(cancelLocalModelDownloadMutation);
export const useDeleteLocalModel = hook(deleteLocalModelMutation);
export const useSelectLocalModel = hook(selectLocalModelMutation);
export const useSaveBrandVoice = hook(saveBrandVoiceMutation);
export const useDeleteBrandVoice = hook(deleteBrandVoiceMutation);
export const useSetDefaultBrandVoice = hook(setDefaultBrandVoiceMutation);
export const useSchedulePost = hook(schedulePostMutation);
export const useCancelScheduledPost = hook(cancelScheduledPostMutation);
export const useReschedulePost = hook(reschedulePostMutation);
export const useSendScheduledPostNow = hook(sendScheduledPostNowMutation);
export const useDeleteScheduledPost = hook(deleteScheduledPostMutation);
