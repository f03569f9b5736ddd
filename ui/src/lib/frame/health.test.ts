// The summary a project health report is given.
import { expect, test } from 'vitest';
import { summarizeHealth } from './health.svelte';

test.each([
  [[], 'Project health looks good.'],
  [['safe', 'needs-confirmation', 'needs-confirmation'], 'Vozododer found 3 project issues. 1 can be repaired automatically. 2 need review.'],
  [['not-repairable'], 'Vozododer found 1 project issue. 0 can be repaired automatically. 0 need review.'],
  [['needs-confirmation'], 'Vozododer found 1 project issue. 0 can be repaired automatically. 1 needs review.'],
])('health summary of %j', (safety, text) => {
  const issues = safety.map((repairSafety, i) => ({ id: `health-${i}`, repairSafety }) as never);
  expect(summarizeHealth({ projectPath: '/b', checkedAt: '', issues })).toBe(text);
});
