// The query hooks: each fixes a key, its command and how often it is
// fetched again. The option builders are exported for the tests, which run
// them on a query client without rendering.
import { queryOptions, useQuery } from "@tanstack/react-query";
import { commands, type LocalModels } from "./bindings";
import { isInShell } from "./bridge";
import { readDefaults } from "./cache";
import { sampleEnvironment } from "./environment";
import { queryKeys } from "./keys";
import { readMarkdownLayout } from "./markdownLayouts";
import { unwrap } from "./result";

export const jobsQuery = () =>
  queryOptions({ queryKey: queryKeys.jobs(), queryFn: async () => unwrap(await commands.listJobs()) });

export const jobQuery = (id: string | null | undefined) =>
  queryOptions({
    queryKey: queryKeys.job(id ?? ""),
    queryFn: async () => unwrap(await commands.getJob(id ?? "")),
    enabled: !!id,
  });

export const aiSettingsQuery = () =>
  queryOptions({
    queryKey: queryKeys.aiSettings(),
    queryFn: async () => unwrap(await commands.getAiSettings()),
  });

export const articleForJobQuery = (jobId: string | null | undefined) =>
  queryOptions({
    queryKey: queryKeys.articleForJob(jobId ?? ""),
    queryFn: async () => unwrap(await commands.getArticleForJob(jobId ?? "")),
    enabled: !!jobId,
  });

export const projectDirQuery = (jobId: string) =>
  queryOptions({
    queryKey: queryKeys.projectDir(jobId),
    queryFn: async () => unwrap(await commands.getProjectDir(jobId)),
    enabled: !!jobId,
  });

export const articleSeoQuery = (jobId: string) =>
  queryOptions({
    queryKey: queryKeys.articleSeo(jobId),
    queryFn: async () => unwrap(await commands.getArticleSeo(jobId)),
    enabled: !!jobId,
  });

export const articleWarningsQuery = (jobId: string) => queryOptions({
  queryKey: queryKeys.articleWarnings(jobId),
  queryFn: async () => unwrap(await commands.getArticleWarnings(jobId)),
  enabled: !!jobId,
});

export const defaultsQuery = () =>
  queryOptions({
    queryKey: queryKeys.defaults(),
    queryFn: async () => readDefaults(unwrap(await commands.getSetting("defaults"))),
  });

export const exportTargetsQuery = () =>
  queryOptions({
    queryKey: queryKeys.exportTargets(),
    queryFn: async () => unwrap(await commands.listExportTargets()),
    refetchOnMount: "always",
  });

const downloading = (models: LocalModels | undefined) =>
  models?.models.some((model) => model.status === "downloading") ?? false;

export const localModelsQuery = () =>
  queryOptions({
    queryKey: queryKeys.localModels(),
    queryFn: async () => unwrap(await commands.listLocalModels()),
    refetchInterval: (query) => (downloading(query.state.data) ? 1000 : false),
  });

export const brandVoicesQuery = () =>
  queryOptions({
    queryKey: queryKeys.brandVoices(),
    queryFn: async () => unwrap(await commands.listBrandVoices()),
  });

export const scheduledPostsQuery = () =>
  queryOptions({
    queryKey: queryKeys.scheduledPosts(),
    queryFn: async () => unwrap(await commands.listScheduledPosts()),
    refetchOnMount: "always",
    refetchInterval: 30_000,
  });

export const appInfoQuery = () =>
  queryOptions({ queryKey: queryKeys.appInfo(), queryFn: () => commands.appInfo() });

// Outside the window the setup counts as complete; inside, only a stored
// JSON true does.
export const setupCompleteQuery = () =>
  queryOptions({
    queryKey: queryKeys.setupComplete(),
    queryFn: async () => !isInShell() || unwrap(await commands.getSetting("setup_complete")) === "true",
  });

export const markdownLayoutQuery = () =>
  queryOptions({
    queryKey: queryKeys.markdownLayout(),
    queryFn: async () => readMarkdownLayout(unwrap(await commands.getSetting("markdown_layout"))),
  });

export const environmentQuery = () =>
  queryOptions({
    queryKey: queryKeys.environment(),
    queryFn: async () => (isInShell() ? unwrap(await commands.checkEnvironment()) : sampleEnvironment),
    staleTime: 0,
  });

export const useJobs = () => useQuery(jobsQuery());
export const useJob = (id: string | null | undefined) => useQuery(jobQuery(id));
export const useAiSettings = () => useQuery(aiSettingsQuery());
export const useArticleForJob = (jobId: string | null | undefined) => useQuery(articleForJobQuery(jobId));
export const useProjectDir = (jobId: string) => useQuery(projectDirQuery(jobId));
export const useArticleSeo = (jobId: string) => useQuery(articleSeoQuery(jobId));
export const useArticleWarnings = (jobId: string) => useQuery(articleWarningsQuery(jobId));
export const useDefaults = () => useQuery(defaultsQuery());
export const useMarkdownLayout = () => useQuery(markdownLayoutQuery());
export const useExportTargets = () => useQuery(exportTargetsQuery());
export const useLocalModels = () => useQuery(localModelsQuery());
export const useBrandVoices = () => useQuery(brandVoicesQuery());
export const useScheduledPosts = () => useQuery(scheduledPostsQuery());
export const useAppInfo = () => useQuery(appInfoQuery());
export const useSetupComplete = () => useQuery(setupCompleteQuery());
export const useEnvironment = () => useQuery(environmentQuery());
