import { useEffect, useRef, useState } from "react";
import { translate } from "../../i18n";
import { THUMBNAIL_FAILED_TEXT, THUMBNAIL_WIDTH, loadThumbnail, thumbnailHeight } from "./thumbnailLoader";

export interface ThumbnailItem {
  readonly filename: string;
  readonly title: string;
  readonly width: number;
  readonly height: number;
}

export interface GifThumbnailProps {
  item: ThumbnailItem;
  /** The GIF's bytes in hand, drawn instead of downloading the catalogue file. */
  blob?: Blob | undefined;
}

// The first frame of a GIF, loaded once the thumbnail is first seen and dropped when it goes.
export function GifThumbnail({ item, blob }: GifThumbnailProps) {
  const canvasRef = useRef<HTMLCanvasElement>(null);
  // The load that failed, so that a new item starts over without a stale failure.
  const [failedLoad, setFailedLoad] = useState<object | null>(null);
  const [load, setLoad] = useState<object | null>(null);
  const height = thumbnailHeight(item.width, item.height);
  const { filename } = item;

  useEffect(() => {
    const canvas = canvasRef.current;
    if (!canvas) return;
    const thisLoad = {};
    setLoad(thisLoad);
    canvas.width = THUMBNAIL_WIDTH;
    canvas.height = height;
    const controller = new AbortController();
    const { signal } = controller;
    // The canvas's context once it holds a thumbnail.
    let holding: ImageBitmapRenderingContext | null = null;
    const observer = new IntersectionObserver((entries) => {
      if (!entries.some((entry) => entry.isIntersecting)) return;
      observer.disconnect();
      loadThumbnail({ filename, blob }, signal).then(
        (bitmap) => {
          try {
            if (signal.aborted) return;
            canvas.width = bitmap.width;
            canvas.height = bitmap.height;
            // The canvas takes the bitmap over. A 2D canvas will not do: WebKitGTK draws an image
            // into one only later, and shows nothing of a bitmap closed right after drawImage.
            const context = canvas.getContext("bitmaprenderer");
            if (!context) throw new Error("bitmap canvas is unavailable");
            context.transferFromImageBitmap(bitmap);
            holding = context;
          } catch {
            setFailedLoad(thisLoad);
          } finally {
            // Nothing left to release once the canvas has it; all of it when it was not taken.
            bitmap.close();
          }
        },
        () => {
          // A cancelled load is no failure.
          if (!signal.aborted) setFailedLoad(thisLoad);
        },
      );
    });
    observer.observe(canvas);
    return () => {
      controller.abort();
      observer.disconnect();
      // An emptied canvas gives its pixel memory back at once.
      holding?.transferFromImageBitmap(null);
      canvas.width = 0;
      canvas.height = 0;
    };
  }, [filename, blob, height]);

  const failed = failedLoad !== null && failedLoad === load;
  return (
    <div className="relative flex aspect-[3/1] w-full items-center justify-center overflow-hidden rounded-md bg-black">
      <canvas
        ref={canvasRef}
        role="img"
        aria-label={translate("Xem trước {0}", [item.title])}
        hidden={failed}
        className="h-full w-full object-contain"
      />
      {failed && <span className="px-2 text-center text-xs text-muted-foreground">{translate(THUMBNAIL_FAILED_TEXT)}</span>}
    </div>
  );
}
