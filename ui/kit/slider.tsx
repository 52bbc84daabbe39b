import type { ReactNode } from "react";

// Range inputs: a 4 px rounded track in the border colour and a 12 px round thumb in the primary
// colour, the native look removed, for both engines' pseudo-elements.
export const sliderClassName = [
  "mt-1 block h-5 w-full cursor-pointer appearance-none bg-transparent accent-primary focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-ring disabled:cursor-not-allowed disabled:opacity-50",
  "[&::-webkit-slider-runnable-track]:h-1 [&::-webkit-slider-runnable-track]:rounded-full [&::-webkit-slider-runnable-track]:bg-border",
  "[&::-webkit-slider-thumb]:-mt-1 [&::-webkit-slider-thumb]:size-3 [&::-webkit-slider-thumb]:appearance-none [&::-webkit-slider-thumb]:rounded-full [&::-webkit-slider-thumb]:border-0 [&::-webkit-slider-thumb]:bg-primary",
  "[&::-moz-range-track]:h-1 [&::-moz-range-track]:rounded-full [&::-moz-range-track]:bg-border",
  "[&::-moz-range-thumb]:size-3 [&::-moz-range-thumb]:appearance-none [&::-moz-range-thumb]:rounded-full [&::-moz-range-thumb]:border-0 [&::-moz-range-thumb]:bg-primary",
].join(" ");

export function formatPercent(value: number): string {
  return `${Math.round(value)}%`;
}

export interface SliderProps {
  label: ReactNode;
  value: number;
  min: number;
  max: number;
  step?: number;
  format: (value: number) => string;
  onChange: (value: number) => void;
}

export function Slider({ label, value, min, max, step = 1, format, onChange }: SliderProps) {
  return (
    <label className="block">
      <span className="flex items-center justify-between gap-3 text-control">
        <span>{label}</span>
        <output className="min-w-14 px-1 text-right font-mono text-xs font-normal tabular-nums text-text-secondary">
          {format(value)}
        </output>
      </span>
      <input
        type="range"
        min={min}
        max={max}
        step={step}
        value={value}
        className={sliderClassName}
        onChange={(event) => onChange(Number(event.currentTarget.value))}
      />
    </label>
  );
}
