// A release feed for the updater, made for one test: a loopback HTTPS server with a throwaway
// certificate (openssl), a throwaway minisign key pair (Debian's minisign), and a package that the
// test can swap for a tampered one. Removed with `close`.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import https from "node:https";
import os from "node:os";
import path from "node:path";

const quiet = { stdio: ["ignore", "ignore", "ignore"] };

// `program`: the bytes offered as the new program.
export async function startReleases({ version, notes, program = "the new program" }) {
  const folder = mkdtempSync(path.join(os.tmpdir(), "corvessa-releases-"));
  const file = (name) => path.join(folder, name);
  execFileSync("openssl", [
    "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2",
    "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
    "-keyout", file("key.pem"), "-out", file("cert.pem"),
  ], quiet);
  execFileSync("minisign", ["-G", "-W", "-f", "-p", file("release.pub"), "-s", file("release.key")], quiet);

  // The signature file of `bytes` in Base64, as a feed carries it, naming the version and the
  // platform it is for, as a release's is.
  const sign = (bytes) => {
    writeFileSync(file("package"), bytes);
    rmSync(file("package.minisig"), { force: true });
    const trusted = `version:${version} platform:linux-x86_64`;
    execFileSync("minisign", ["-S", "-s", file("release.key"), "-m", file("package"), "-t", trusted], quiet);
    return readFileSync(file("package.minisig")).toString("base64");
  };

  const signed = program;
  const signature = sign(signed);
  let served = signed;
  const server = https.createServer({ key: readFileSync(file("key.pem")), cert: readFileSync(file("cert.pem")) }, (request, response) => {
    if (request.url === "/latest.json") {
      const feed = { version, notes, platforms: { "linux-x86_64": { url: `${origin}/corvessa`, signature } } };
      response.writeHead(200, { "Content-Type": "application/json" }).end(JSON.stringify(feed));
    } else if (request.url === "/corvessa") {
      response.writeHead(200, { "Content-Type": "application/octet-stream" }).end(served);
    } else {
      response.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const origin = `https://127.0.0.1:${server.address().port}`;

  return {
    // The options that make the devhost's (or the simulated program's) updater read this feed.
    devhostArgs: [
      "--update-feed", `${origin}/latest.json`,
      "--update-pubkey", readFileSync(file("release.pub")).toString("base64"),
      "--update-ca", file("cert.pem"),
    ],
    // Serves the signed package, or other bytes under the same signature.
    servePackage(tampered) {
      served = tampered ? "the bad program" : signed;
    },
    async close() {
      server.closeAllConnections();
      await new Promise((resolve) => server.close(resolve));
      rmSync(folder, { recursive: true, force: true });
    },
  };
}
