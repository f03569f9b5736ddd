// The stand-in sign-in service for a shell test: writes {url, publishableKey} as one line of
// JSON to the file it is given once it listens, and serves until it is ended.
//
//   node sign_in_service.mjs OUT
import { writeFileSync, renameSync } from 'node:fs';
import { startStandInSignIn } from '../../ui/stand_in_sign_in.mjs';

const out = process.argv[2];
const auth = await startStandInSignIn();
writeFileSync(`${out}.part`, JSON.stringify({ url: auth.url, publishableKey: auth.publishableKey }) + '\n');
renameSync(`${out}.part`, out);
