// Must type-check against the generated bindings under --strict.
import {commands, events} from './bindings';
import type {AppError, BrandVoice, CommandResult, Job, JobOptions, NewJob, SidecarHealth} from './bindings';

// No key that may be absent.
const options: JobOptions = {
  ai_mode: 'cloud',
  format: 'long_form',
  style: 'tutorial',
  density: 'medium',
  language: null,
  output_language: null,
  model: null,
};
const voice: BrandVoice = {
  id: 'v1',
  name: 'Plain'
};
const input: NewJob = {
  source: 'https://v.example/1',
  options
};
const health: SidecarHealth[] = [{state: 'missing'}, {state: 'ok', version: '1.2'}];
const error: AppError = {
  kind: 'invalid_input',
  message: 'Fix it.'
};

export async function use(): Promise<void> {
  const created: CommandResult<Job> = await commands.createJob(input);
  if (created.status === 'ok') {
    const routing: {[key: string]: string} = created.data.routing;
    void routing;
  } else {
    const failure: AppError|string = created.error;
    void failure;
  }
  const info = await commands.appInfo();
  const os: string = info.os;
  const removed: CommandResult<null> = await commands.deleteJob('j');
  await commands.schedulePost('j', 't', 1700000000);
  await commands.saveBrandVoice(voice);
  await commands.setDefaultBrandVoice(null);
  const stop = await events.jobProgress.listen((event) => {
    const progress: number = event.payload.progress;
    void progress;
  });
  stop();
  await events.jobStageChanged({label: 'main'}).emit({job_id: 'j', stage: null});
  void[os, removed, health, error];
}
