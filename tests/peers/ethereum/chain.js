// A loopback Ethereum chain for the client tests: ganache on 127.0.0.1, its
// accounts derived from the given phrase and funded, with the test token
// compiled by solc and deployed by the second account, its whole supply held
// by the first. With EXTRA_TOKENS, that many more such tokens follow.
// Prints one JSON line {"url", "token", "tokens", "holder"} once ready and
// runs until its standard input closes.
// Usage: node chain.js PORT "PHRASE" CHAIN_ID [EXTRA_TOKENS]
// PORT 0: a free port the system picks (the printed url names it).
const ganache = require('ganache');
const solc = require('solc');
const fs = require('fs');
const path = require('path');
const net = require('net');
const { ethers } = require('ethers');

// A port the system hands out now; ganache cannot report the one it took.
function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.on('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

async function main() {
  const [askedPort, phrase, chainId, extra] = process.argv.slice(2);
  const port = Number(askedPort) === 0 ? await freePort() : Number(askedPort);
  const server = ganache.server({
    wallet: { mnemonic: phrase, totalAccounts: 3, defaultBalance: 1000 },
    chain: { chainId: Number(chainId), networkId: Number(chainId), hardfork: 'london' },
    logging: { quiet: true },
  });
  await server.listen(Number(port), '127.0.0.1');
  const url = `http://127.0.0.1:${port}`;

  const input = {
    language: 'Solidity',
    sources: { 'TestToken.sol': { content: fs.readFileSync(path.join(__dirname, 'TestToken.sol'), 'utf8') } },
    settings: { evmVersion: 'london', outputSelection: { '*': { '*': ['abi', 'evm.bytecode.object'] } } },
  };
  const output = JSON.parse(solc.compile(JSON.stringify(input)));
  const errors = (output.errors || []).filter((e) => e.severity === 'error');
  if (errors.length) throw new Error(errors.map((e) => e.formattedMessage).join('\n'));
  const compiled = output.contracts['TestToken.sol'].TestToken;

  const provider = new ethers.JsonRpcProvider(url, undefined, { staticNetwork: true, batchMaxCount: 1 });
  const holder = ethers.HDNodeWallet.fromPhrase(phrase, undefined, "m/44'/60'/0'/0/0").address;
  // The nonce manager counts the deployer's transactions itself, so that
  // deployments in a row do not reuse one.
  const deployer = new ethers.NonceManager(
    ethers.HDNodeWallet.fromPhrase(phrase, undefined, "m/44'/60'/0'/0/1").connect(provider));
  const factory = new ethers.ContractFactory(compiled.abi, compiled.evm.bytecode.object, deployer);
  const token = await factory.deploy(holder, 1000000000n);
  await token.waitForDeployment();
  const tokens = [];
  for (let i = 0; i < Number(extra || 0); ++i) {
    const more = await factory.deploy(holder, 1000000n * BigInt(i + 1));
    await more.waitForDeployment();
    tokens.push(await more.getAddress());
  }
  provider.destroy();

  process.stdout.write(JSON.stringify({ url, token: await token.getAddress(), tokens, holder }) + '\n');
  process.stdin.resume();
  process.stdin.on('end', () => server.close().then(() => process.exit(0)));
}

main().catch((error) => {
  process.stderr.write(String(error && error.stack || error) + '\n');
  process.exit(1);
});
