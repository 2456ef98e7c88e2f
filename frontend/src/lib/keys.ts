// The keys of every piece of core data the query cache holds.

export const queryKeys = {
  jobs: () => ["jobs"] as const,
  job: (id: string) => ["job", id] as const,
  aiSettings: () => ["ai-settings"] as const,
  articleForJob: (jobId: string) => ["article-for-job", jobId] as const,
  projectDir: (jobId: string) => ["project-dir", jobId] as const,
  articleSeo: (jobId: string) => ["article-seo", jobId] as const,
  articleWarnings: (jobId: string) => ["article-warnings", jobId] as const,
  defaults: () => ["defaults"] as const,
  exportTargets: () => ["export-targets"] as const,
  localModels: () => ["local-models"] as const,
  brandVoices: () => ["brand-voices"] as const,
  scheduledPosts: () => ["scheduled-posts"] as const,
  appInfo: () => ["app-info"] as const,
  setupComplete: () => ["setting", "setup_complete"] as const,
  markdownLayout: () => ["setting", "markdown_layout"] as const,
  environment: () => ["environment"] as const,
};
