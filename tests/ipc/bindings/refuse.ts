// Must fail to type-check: a progress event always names its stage.
import type {JobProgress} from './bindings';

export const progress: JobProgress = {
  job_id: 'j',
  stage: null,
  progress: 0.5,
  message: null
};
