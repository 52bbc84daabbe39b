/**
 * A picture whose bytes cannot be read as the type they claim: the same kind of failure as the
 * platform's own decoding error, which the workspace shows as its generic failure text.
 */
export class UnreadableImageError extends Error {
  override readonly name = "EncodingError";
  constructor(detail: string) {
    super(`Unreadable image: ${detail}`);
  }
}
