import { Check, Loader2 } from "lucide-react";
import { memo, useEffect, useId, useMemo, useState, type ReactNode } from "react";
import { describeError, translate } from "../../i18n";
import type { KeyboardModel } from "../../keyboards/models";
import { Button, Input } from "../../kit";
import { CATALOG_URL, catalogSelectionKey, gifFitsModel, parseCatalog, type CatalogItem } from "./catalog";
import { GifThumbnail } from "./GifThumbnail";
import { NO_MATCHING_GIF_TEXT, matchesSearch } from "./search";

const CATALOG_FETCH_FAILED_TEXT = "Chưa tải được thư viện GIF. Bạn thử lại nhé.";
const CATALOG_READ_FAILED_TEXT = "Không đọc được thư viện GIF.";

export interface GifLibraryProps {
  keyboard: KeyboardModel;
  disabled: boolean;
  /** The placement key of the open picture, if any. */
  selectedKey?: string | null | undefined;
  onSelect: (item: CatalogItem) => void;
  /** Shown at the end of the panel (the personal library). */
  children?: ReactNode;
}

async function fetchCatalog(signal: AbortSignal): Promise<CatalogItem[]> {
  const response = await fetch(CATALOG_URL, { cache: "no-store", signal });
  if (!response.ok) throw new Error(CATALOG_FETCH_FAILED_TEXT);
  return parseCatalog(await response.json());
}

interface CatalogCardProps {
  item: CatalogItem;
  hidden: boolean;
  selected: boolean;
  disabled: boolean;
  onSelect: (item: CatalogItem) => void;
}

// One built-in GIF. Drawn again only when its own properties change: a search redraws the cards it
// hides or shows, not the whole grid.
const CatalogCard = memo(function CatalogCard({ item, hidden, selected, disabled, onSelect }: CatalogCardProps) {
  return (
    <button
      type="button"
      hidden={hidden}
      data-testid="gif-item"
      data-filename={item.filename}
      title={item.description || translate("{0} × {1} px", [item.width, item.height])}
      aria-label={translate("Chọn GIF {0}", [item.title])}
      aria-pressed={selected}
      disabled={disabled}
      onClick={() => onSelect(item)}
      className="group relative flex flex-col gap-1 rounded-md border border-border p-1.5 text-left transition-colors hover:bg-accent focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-ring disabled:pointer-events-none disabled:opacity-50 aria-pressed:border-primary aria-pressed:bg-primary-soft"
    >
      <GifThumbnail item={item} />
      <span className="truncate text-xs font-medium">{item.title}</span>
      {selected && (
        <Check className="absolute right-2 top-2 size-4 rounded-full bg-primary p-0.5 text-primary-foreground" aria-hidden="true" />
      )}
    </button>
  );
});

// The built-in GIFs offered for the keyboard, searchable; choosing one hands it to the workspace.
export function GifLibrary({ keyboard, disabled, selectedKey, onSelect, children }: GifLibraryProps) {
  const [items, setItems] = useState<CatalogItem[]>([]);
  const [search, setSearch] = useState("");
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState("");
  const [retry, setRetry] = useState(0);
  const headingId = useId();

  useEffect(() => {
    const controller = new AbortController();
    const { signal } = controller;
    setLoading(true);
    setError("");
    fetchCatalog(signal)
      .then(
        (parsed) => {
          if (!signal.aborted) setItems(parsed);
        },
        (failure: unknown) => {
          if (signal.aborted) return;
          const message = failure instanceof Error ? failure.message : "";
          setError(message || CATALOG_READ_FAILED_TEXT);
        },
      )
      .finally(() => {
        if (!signal.aborted) setLoading(false);
      });
    return () => controller.abort();
  }, [retry]);

  const offered = useMemo(() => items.filter((item) => gifFitsModel(item, keyboard.id)), [items, keyboard.id]);
  const shown = useMemo(() => new Set(matchesSearch(offered, search)), [offered, search]);

  let body: ReactNode;
  if (loading) {
    body = (
      <div role="status" className="flex items-center gap-2 py-6 text-control text-muted-foreground">
        <Loader2 className="size-4 animate-spin" aria-hidden="true" />
        {translate("Đang tải thư viện…")}
      </div>
    );
  } else if (error) {
    body = (
      <div role="alert" className="flex flex-wrap items-center gap-3 rounded-md border border-destructive-border bg-destructive-soft p-3 text-control text-destructive">
        <span>{describeError(error)}</span>
        <Button size="sm" variant="outline" onClick={() => setRetry((count) => count + 1)}>
          {translate("Thử tải lại")}
        </Button>
      </div>
    );
  } else {
    body = (
      <>
        {offered.length === 0 ? (
          <div className="space-y-2 text-control text-muted-foreground">
            <p role="status">
              {translate("Chưa có GIF dành cho")} {keyboard.name}
              {translate(". Bạn có thể chọn GIF từ máy hoặc tạo GIF riêng bằng khung tham chiếu.")}
            </p>
            <a href={keyboard.reference.png} download className="text-primary underline-offset-4 hover:underline">
              {translate("Tải khung PNG")} {keyboard.name}
            </a>
          </div>
        ) : (
          shown.size === 0 && (
            <p role="status" className="text-control text-muted-foreground">
              {translate(NO_MATCHING_GIF_TEXT)}
            </p>
          )
        )}
        <div
          role="group"
          aria-label={translate("Danh sách GIF mặc định")}
          className="grid max-h-[28rem] grid-cols-2 gap-2 overflow-y-auto pr-1"
        >
          {/* Items the search leaves out are hidden, not dropped, so that they keep their thumbnails. */}
          {offered.map((item) => (
            <CatalogCard
              key={item.filename}
              item={item}
              hidden={!shown.has(item)}
              selected={catalogSelectionKey(item) === selectedKey}
              disabled={disabled}
              onSelect={onSelect}
            />
          ))}
        </div>
      </>
    );
  }

  return (
    <div className="space-y-4">
      <section aria-labelledby={headingId} className="space-y-3">
        <div className="flex items-baseline justify-between gap-2">
          <h2 id={headingId} className="text-sm font-semibold">
            {translate("Thư viện GIF")}
          </h2>
          <span className="text-xs tabular-nums text-muted-foreground">
            {loading ? translate("Đang tải…") : `${shown.size} / ${offered.length} GIF`}
          </span>
        </div>
        <label htmlFor="gif-library-search" className="sr-only">
          {translate("Tìm GIF")}
        </label>
        <Input
          id="gif-library-search"
          type="search"
          value={search}
          placeholder={translate("Tìm GIF…")}
          onChange={(event) => setSearch(event.target.value)}
          className="h-9 text-control"
        />
        {body}
      </section>
      {children}
    </div>
  );
}
