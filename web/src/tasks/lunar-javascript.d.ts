// The few parts of lunar-javascript (a pure JavaScript Chinese calendar) that the calendar uses.
declare module "lunar-javascript" {
  interface LunarMonth {
    getYear(): number;
    /** Negative for a leap month. */
    getMonth(): number;
    getDayCount(): number;
    getFirstJulianDay(): number;
  }
  interface LunarYear {
    getMonths(): LunarMonth[];
  }
  interface Solar {
    toYmd(): string;
  }
  const lunar: {
    LunarYear: { fromYear(year: number): LunarYear };
    Solar: { fromJulianDay(jd: number): Solar };
  };
  export default lunar;
}
