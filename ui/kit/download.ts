// Hands a text to the user as a file: a hidden link with the download attribute to an object
// URL. The page never navigates; the host's download handling saves the file.

// Long enough for the host to have taken the file once the click has run.
export const DOWNLOAD_URL_LIFETIME_MS = 1000;

export function downloadText(text: string, type: string, fileName: string): void {
  const url = URL.createObjectURL(new Blob([text], { type }));
  const link = document.createElement("a");
  link.href = url;
  link.download = fileName;
  link.hidden = true;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), DOWNLOAD_URL_LIFETIME_MS);
}
