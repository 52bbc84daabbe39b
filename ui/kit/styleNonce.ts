import { setNonce } from "get-nonce";

// The page's policy admits inline styles only with the nonce of its one <style> element, so the
// modal dialog's scroll lock (which adds a <style> element while a dialog is open) must carry that
// nonce too. The browser hides the nonce attribute after parsing; the element's property keeps it.
export function adoptPageStyleNonce(doc: Document = document): void {
  const nonce = doc.querySelector<HTMLStyleElement>("style[nonce]")?.nonce;
  if (nonce) setNonce(nonce);
}
