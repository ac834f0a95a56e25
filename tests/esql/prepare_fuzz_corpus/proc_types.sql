create procedure p5(d date, t datetime year to second, m money(16,2), l like t.b, r references text)
  returning decimal(32,10), interval day to second;
  define s smallint; system 'ls';
  trace on;
  return m * 2, null;
end procedure