// Ports for the test servers and drivers. CORVESSA_TEST_PORTS=FROM-TO keeps them in a range (for
// machines where several test runs share the loopback); otherwise the system picks a free one.
import net from "node:net";

const handedOut = new Set();

function range() {
  const spec = process.env.CORVESSA_TEST_PORTS;
  if (!spec) return null;
  const match = /^(\d+)-(\d+)$/.exec(spec.trim());
  const from = Number(match?.[1]);
  const to = Number(match?.[2]);
  if (!match || from < 1 || to > 65535 || from > to) {
    throw new Error(`CORVESSA_TEST_PORTS must read FROM-TO (for example 41000-41099), not "${spec}"`);
  }
  return { from, to };
}

// Starts `server` listening on 127.0.0.1 on a free port; resolves with the port.
export async function listenOnTestPort(server) {
  const ports = range();
  if (!ports) return listen(server, 0);
  for (let port = ports.from; port <= ports.to; port++) {
    if (handedOut.has(port)) continue;
    try {
      return await listen(server, port);
    } catch (error) {
      if (error.code !== "EADDRINUSE") throw error;
    }
  }
  throw new Error(`no free port in CORVESSA_TEST_PORTS=${process.env.CORVESSA_TEST_PORTS}`);
}

// A port that is free right now, for a program that binds it itself; give it back with
// releaseTestPort once that program has ended. Another process may still take it first, so
// callers retry when the program cannot bind it.
export async function freeTestPort() {
  for (let attempt = 0; attempt < 50; attempt++) {
    const probe = net.createServer();
    const port = await listenOnTestPort(probe);
    await new Promise((resolve) => probe.close(resolve));
    if (handedOut.has(port)) continue;
    handedOut.add(port);
    return port;
  }
  throw new Error("no free port found");
}

export function releaseTestPort(port) {
  handedOut.delete(port);
}

function listen(server, port) {
  return new Promise((resolve, reject) => {
    const onError = (error) => reject(error);
    server.once("error", onError);
    server.listen(port, "127.0.0.1", () => {
      server.off("error", onError);
      resolve(server.address().port);
    });
  });
}
