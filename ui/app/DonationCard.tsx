// A bank-transfer donation card. The account details are fixed texts, the same in every language.
import { HandHeart } from "lucide-react";
import { translate } from "../i18n";
import { useLocale } from "./useLocale";

export const DONATION_DETAILS: readonly { label: string; value: string }[] = [
  { label: "Ngân hàng", value: "Corvessa Community Bank" },
  { label: "Chủ tài khoản", value: "CORVESSA" },
  { label: "Số tài khoản", value: "0000 1234 5678" },
  { label: "Nội dung chuyển khoản", value: "CORVESSA" },
];

export function DonationCard() {
  useLocale();
  return (
    <div data-testid="donation-card" className="grid gap-2 rounded-lg border bg-card p-4 text-card-foreground">
      <h3 id="settings-donation" className="flex items-center gap-2 text-control font-semibold">
        <HandHeart className="size-4" aria-hidden="true" />
        {translate("Ủng hộ Corvessa")}
      </h3>
      <p className="text-xs text-muted-foreground">
        {translate("Corvessa miễn phí. Nếu thấy hữu ích, bạn có thể ủng hộ qua chuyển khoản ngân hàng.")}
      </p>
      <div className="flex items-start gap-4">
        <dl className="grid flex-1 grid-cols-[auto_1fr] gap-x-3 gap-y-1 text-control">
          {DONATION_DETAILS.map(({ label, value }) => (
            <div key={label} className="contents">
              <dt className="text-muted-foreground">{translate(label)}</dt>
              <dd className="break-all font-mono">{value}</dd>
            </div>
          ))}
        </dl>
        <img src="/donation-qr.png" alt="" width={96} height={96} className="size-24 shrink-0 rounded bg-white p-1" />
      </div>
    </div>
  );
}
