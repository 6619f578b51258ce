// Answers, as one JSON object, @scure/bip39's English word list and whether
// each phrase given on the command line (words joined by blanks) passes its
// checksum.
import { validateMnemonic } from '@scure/bip39';
import { wordlist } from '@scure/bip39/wordlists/english.js';

const phrases = process.argv.slice(2);
process.stdout.write(JSON.stringify({
  wordlist,
  valid: phrases.map((phrase) => validateMnemonic(phrase, wordlist)),
}));
